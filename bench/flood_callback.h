#pragma once

// The cases of wexo_bench_flood that aim at the core's callback server (flood_callback.cpp), and
// the measuring both its files share.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "sim/sim.h"
#include "support/live.h"

namespace ombrix_bench {

// "connections": hostile hosts hold connections to the callback server; "bodies": hosts with
// the addresses and SIDs of subscribed speakers send large NOTIFY bodies at once.
int callback_flood(const std::string& which, Args& args);

// Whether every speaker has at least four of the core's subscriptions.
bool every_speaker_subscribed(sim::Sim& s);

// The most descriptors and resident memory this process has had since it was made, sampled on a
// thread of its own until stop().
class PeakSampler {
 public:
  explicit PeakSampler(Clock::duration period);
  ~PeakSampler() { stop(); }
  PeakSampler(const PeakSampler&) = delete;
  PeakSampler& operator=(const PeakSampler&) = delete;
  void stop();

  const size_t descriptors_before;
  const Memory memory_before;
  size_t descriptors_max() const { return m_descriptors_max.load(); }
  uint64_t rss_max_kib() const { return m_rss_max_kib.load(); }

 private:
  std::atomic<size_t> m_descriptors_max;
  std::atomic<uint64_t> m_rss_max_kib;
  std::atomic<bool> m_sampling{true};
  std::thread m_thread;
};

}  // namespace ombrix_bench
