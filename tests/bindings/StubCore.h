#pragma once

// A table of stub exports standing in for libwexo_core's core object (start, clone, free, the
// table registration and the 43 operations), installed for the life of a StubCore. The version,
// checksums and buffer exports stay the real libraries', so buffers are real and the interface
// check passes; tests replace further entries through table() before the first call.
//
// Each stub behaves as the core does at its boundary: it takes over the reference it is given and
// the buffers passed to it (their bytes are recorded, then released), and answers with the reply
// scripted for its export: a status code, an error buffer and a result.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bindings/CoreFunctions.h"

namespace ombrix::stub {

using Bytes = std::vector<uint8_t>;
// A number argument (as a signed value) or the bytes of a buffer argument.
using Arg = std::variant<int64_t, Bytes>;

struct Call {
  std::string exportName;
  std::vector<Arg> args;  // every argument but the status, in order (the handle first)
};

struct Reply {
  int8_t code = 0;
  // Put into the status buffer by the core's from-bytes export; none leaves it empty.
  std::optional<Bytes> errorBytes;
  // A buffer result (with code 0).
  Bytes result;
  // A number result (with code 0).
  uint64_t number = 0;
};

class StubCore {
 public:
  static constexpr uint64_t kHandle = 42;

  StubCore();
  ~StubCore();
  StubCore(const StubCore&) = delete;
  StubCore& operator=(const StubCore&) = delete;

  // The installed table; entries changed here take effect at once.
  CoreFunctions& table() { return m_table; }

  // The reply of every later call of the export.
  void reply(const std::string& exportName, Reply reply);

  std::vector<Call> calls() const;
  std::vector<Call> callsTo(const std::string& exportName) const;
  // References the stub core holds for kHandle: start makes one, clone adds one, free and every
  // operation drop one.
  int64_t references() const;
  void setReferences(int64_t count);
  // Data pointers released through either free export, in order.
  std::vector<const uint8_t*> freed() const;
  // The data pointer of the last error buffer a stub handed out.
  const uint8_t* lastErrorBuffer() const;
  const WexoCoreListenerTable* registeredTable() const;

  // Called by the stubs.
  template <class R, class... A>
  R dispatch(const char* exportName, A... args);
  void registerTable(const WexoCoreListenerTable* table);
  void noteFreed(const uint8_t* data);

 private:
  void finish(Call call, WexoCoreCallStatus* status, Reply& reply);

  mutable std::mutex m_mutex;
  CoreFunctions m_table;
  const CoreFunctions* m_previous = nullptr;
  std::map<std::string, Reply> m_replies;
  std::vector<Call> m_calls;
  std::vector<const uint8_t*> m_freed;
  const uint8_t* m_lastErrorBuffer = nullptr;
  int64_t m_references = 0;
  const WexoCoreListenerTable* m_registered = nullptr;
};

// A buffer made by the real core library holding `bytes`.
WexoCoreBuffer coreBuffer(const Bytes& bytes);
// The bytes of a buffer, which is then released by the real core library.
Bytes takeBytes(WexoCoreBuffer buffer);
Bytes textBytes(const std::string& text);

}  // namespace ombrix::stub
