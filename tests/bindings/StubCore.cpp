/*
 * Stands in for the core object by recording calls and answering them from a script, while buffers
 * are still made and freed by the real library. The constructor fills a copy of the default table
 * with generated stubs and installs it; the destructor puts the previous table back. A generated
 * stub reaches the live StubCore through one shared pointer and enters dispatch, which sorts the
 * arguments, looks up the reply and adjusts the reference count. Then finish fills the status and
 * records the call. Because that pointer is single, StubCores must not overlap, and stubs may run
 * only while one is alive.
 */
#include "StubCore.h"

#include <concepts>
#include <cstring>
#include <string_view>

namespace ombrix::stub {

namespace {

// Plain function pointers carry no object, so the stubs find theirs here. It is null outside the
// life of a StubCore.
StubCore* current = nullptr;

// The collect overloads sort one export's arguments by type: the status pointer is handed out
// through the reference, and the others are appended to args.
void collect(std::vector<Arg>& args, WexoCoreCallStatus*& status, WexoCoreCallStatus* value) {
  (void)args;
  status = value;
}

// takeBytes frees through the default table and not through the stubbed entry, so argument buffers
// consumed here do not show up in freed().
void collect(std::vector<Arg>& args, WexoCoreCallStatus*& /*status*/, WexoCoreBuffer value) {
  args.emplace_back(takeBytes(value));
}

template <std::integral T>
void collect(std::vector<Arg>& args, WexoCoreCallStatus*& /*status*/, T value) {
  // An unsigned value above the signed range turns negative here, and casting it back to uint64_t
  // restores it.
  args.emplace_back(static_cast<int64_t>(value));
}

template <class Name, class Fn>
struct Stub;

// Matching on the function pointer type splits an export's signature into R and A, so call has the
// signature its table entry needs. Name is a type, which gives exports with equal signatures
// separate functions.
template <class Name, class R, class... A>
struct Stub<Name, R (*)(A...)> {
  static R call(A... args) { return current->dispatch<R>(Name::get(), args...); }
};

void registerStub(const WexoCoreListenerTable* table) {
  current->registerTable(table);
}

void coreFreeStub(WexoCoreBuffer buffer, WexoCoreCallStatus* status) {
  current->noteFreed(buffer.data);
  defaultCoreFunctions().ffi_wexo_core_buffer_free(buffer, status);
}

void modelFreeStub(WexoCoreBuffer buffer, WexoCoreCallStatus* status) {
  current->noteFreed(buffer.data);
  defaultCoreFunctions().ffi_wexo_model_buffer_free(buffer, status);
}

// Makes one type per export whose get() returns the export's name as text. The constructor pastes
// the same names together again to find these types.
#define OMBRIX_STUB_NAME(name)                 \
  struct StubName_##name {                     \
    static const char* get() { return #name; } \
  };
OMBRIX_STUB_NAME(wexo_core_fn_clone_wexocore)
OMBRIX_STUB_NAME(wexo_core_fn_free_wexocore)
OMBRIX_STUB_NAME(wexo_core_fn_func_core_start)
OMBRIX_CORE_METHOD_EXPORTS(OMBRIX_STUB_NAME)
#undef OMBRIX_STUB_NAME

}  // namespace

WexoCoreBuffer coreBuffer(const Bytes& bytes) {
  WexoCoreCallStatus status{};
  const WexoCoreBuffer buffer = defaultCoreFunctions().ffi_wexo_core_buffer_from_bytes(
      WexoForeignBytes{static_cast<int32_t>(bytes.size()), bytes.data()}, &status);
  return buffer;
}

Bytes takeBytes(WexoCoreBuffer buffer) {
  Bytes bytes;
  // A buffer without data yields empty bytes, but it still goes to the free export below.
  if (buffer.data != nullptr) {
    bytes.assign(buffer.data, buffer.data + buffer.len);
  }
  WexoCoreCallStatus status{};
  defaultCoreFunctions().ffi_wexo_core_buffer_free(buffer, &status);
  return bytes;
}

Bytes textBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

StubCore::StubCore() : m_table(defaultCoreFunctions()) {
#define OMBRIX_STUB_ENTRY(name) m_table.name = &Stub<StubName_##name, decltype(&::name)>::call;
  OMBRIX_STUB_ENTRY(wexo_core_fn_clone_wexocore)
  OMBRIX_STUB_ENTRY(wexo_core_fn_free_wexocore)
  OMBRIX_STUB_ENTRY(wexo_core_fn_func_core_start)
  OMBRIX_CORE_METHOD_EXPORTS(OMBRIX_STUB_ENTRY)
#undef OMBRIX_STUB_ENTRY
  m_table.wexo_core_fn_init_callback_vtable_corelistener = &registerStub;
  m_table.ffi_wexo_core_buffer_free = &coreFreeStub;
  m_table.ffi_wexo_model_buffer_free = &modelFreeStub;
  // Set before the table is installed, because from then on a call can reach a stub. The
  // destructor undoes the two steps in the opposite order.
  current = this;
  m_previous = installCoreFunctions(&m_table);
}

StubCore::~StubCore() {
  installCoreFunctions(m_previous);
  current = nullptr;
}

void StubCore::reply(const std::string& exportName, Reply reply) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_replies[exportName] = std::move(reply);
}

std::vector<Call> StubCore::calls() const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_calls;
}

std::vector<Call> StubCore::callsTo(const std::string& exportName) const {
  std::vector<Call> matching;
  // calls() returns a copy made under the lock, so moving elements out of it leaves the record
  // intact.
  for (Call& c : calls()) {
    if (c.exportName == exportName) {
      matching.push_back(std::move(c));
    }
  }
  return matching;
}

int64_t StubCore::references() const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_references;
}

void StubCore::setReferences(int64_t count) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_references = count;
}

std::vector<const uint8_t*> StubCore::freed() const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_freed;
}

const uint8_t* StubCore::lastErrorBuffer() const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_lastErrorBuffer;
}

const WexoCoreListenerTable* StubCore::registeredTable() const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_registered;
}

void StubCore::registerTable(const WexoCoreListenerTable* table) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_registered = table;
}

void StubCore::noteFreed(const uint8_t* data) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_freed.push_back(data);
}

// For example, handle 42, a buffer holding G1, the number -5 and a status are recorded as 42, the
// bytes of G1 and -5, in that order.
template <class R, class... A>
R StubCore::dispatch(const char* exportName, A... args) {
  Call call{exportName, {}};
  WexoCoreCallStatus* status = nullptr;
  (collect(call.args, status, args), ...);
  const std::string_view name(exportName);
  const auto* first = call.args.empty() ? nullptr : std::get_if<int64_t>(&call.args.front());
  // Read out now because call is moved into finish, after which first must not be used. An export
  // whose first argument is a buffer gets 0.
  [[maybe_unused]] const uint64_t firstNumber =
      first != nullptr ? static_cast<uint64_t>(*first) : 0;
  Reply reply;
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    // Without a script the default reply stands: code 0, an empty result and number 0. It is
    // copied so the lock can be dropped before finish, which takes the same mutex.
    if (const auto it = m_replies.find(exportName); it != m_replies.end()) {
      reply = it->second;
    }
    if (name == "wexo_core_fn_clone_wexocore") {
      ++m_references;
    } else if (name == "wexo_core_fn_func_core_start") {
      // A failed start makes no reference. A successful one answers with kHandle, whatever number
      // was scripted.
      if (reply.code == 0) {
        m_references = 1;
        reply.number = kHandle;
      }
    } else {
      // free and every operation take over the reference they are given.
      --m_references;
    }
  }
  finish(std::move(call), status, reply);
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_same_v<R, WexoCoreBuffer>) {
    return reply.code == 0 ? coreBuffer(reply.result) : WexoCoreBuffer{};
  } else {
    // A clone answers with the handle it was given, even when a failing code is scripted for it.
    if (name == "wexo_core_fn_clone_wexocore") {
      return static_cast<R>(firstNumber);
    }
    return reply.code == 0 ? static_cast<R>(reply.number) : R{};
  }
}

void StubCore::finish(Call call, WexoCoreCallStatus* status, Reply& reply) {
  // With code 0 the status is left as the caller prepared it.
  if (reply.code != 0) {
    status->code = reply.code;
    if (reply.errorBytes) {
      status->error_buf = coreBuffer(*reply.errorBytes);
    }
  }
  const std::lock_guard<std::mutex> guard(m_mutex);
  if (reply.code != 0 && reply.errorBytes) {
    m_lastErrorBuffer = status->error_buf.data;
  }
  m_calls.push_back(std::move(call));
}

}  // namespace ombrix::stub
