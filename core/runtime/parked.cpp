#include "runtime/parked.h"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>

#include <vector>

namespace wexo_runtime::detail {

namespace {

// Ties a ParkRegistry to the shutdown of its execution context.
class ParkService : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;

  explicit ParkService(asio::execution_context& context)
      : asio::execution_context::service(context), m_registry(std::make_shared<ParkRegistry>()) {}

  const std::shared_ptr<ParkRegistry>& registry() const { return m_registry; }

 private:
  void shutdown() override { m_registry->shutdown(); }

  std::shared_ptr<ParkRegistry> m_registry;
};

asio::execution_context::id ParkService::id;

}  // namespace

std::shared_ptr<ParkRegistry> ParkRegistry::of(asio::execution_context& context) {
  return asio::use_service<ParkService>(context).registry();
}

bool ParkRegistry::add(ParkedBase* node) {
  if (m_shut) {
    return false;
  }
  m_nodes.insert(node);
  return true;
}

void ParkRegistry::remove(ParkedBase* node) {
  m_nodes.erase(node);
}

void ParkRegistry::shutdown() {
  std::vector<std::shared_ptr<void>> dropped;
  {
    std::lock_guard lock(m_mutex);
    m_shut = true;
    dropped.reserve(2 * m_nodes.size());
    for (ParkedBase* node : m_nodes) {
      dropped.push_back(node->take_for_shutdown());
      // The work guard too: executors must not outlive the context.
      dropped.push_back(std::make_shared<Executor>(std::move(node->m_work)));
      node->m_work = Executor();
    }
    m_nodes.clear();
  }
  // The handlers own coroutine frames; destroying them may touch other primitives (and this
  // registry), so it happens without the lock.
  dropped.clear();
}

ParkedBase::ParkedBase(const Executor& handler_executor)
    : m_work(asio::prefer(handler_executor, asio::execution::outstanding_work.tracked)) {
  m_registry = ParkRegistry::of(asio::query(m_work, asio::execution::context));
}

ParkedBase::~ParkedBase() = default;

bool ParkedBase::register_locked() {
  if (m_registry->add(this)) {
    return true;
  }
  m_work = Executor();
  return false;
}

void ParkedBase::release_locked() {
  m_registry->remove(this);
  m_work = Executor();
}

void ParkedBase::post_completion_locked(std::unique_ptr<CompletionJob> job) {
  // The posted function counts as work of its own, so the guard can go now.
  Executor ex = std::move(m_work);
  m_work = Executor();
  m_registry->remove(this);
  asio::post(ex, [job = std::move(job)] { job->run(); });
}

}  // namespace wexo_runtime::detail
