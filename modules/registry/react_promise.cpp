#include "modules/registry/react_promise.h"

#include "platform/core/text.h"

namespace tavrone {

namespace {
constexpr char kDestroyedMessage[] = "Promise destroyed.";
constexpr char16_t kErrorCode[] = u"EUNSPECIFIED";
}  // namespace

ReactPromiseBase::ReactPromiseBase(IJSValueWriterPtr writer, MethodResultCallback resolve,
                                   MethodResultCallback reject)
    : writer_(std::move(writer)),
      resolve_(std::move(resolve)),
      reject_(std::move(reject)),
      shared_(new Shared()) {}

ReactPromiseBase::ReactPromiseBase(ReactPromiseBase const& other) noexcept
    : writer_(other.writer_),
      resolve_(other.resolve_),
      reject_(other.reject_),
      shared_(other.shared_) {
  if (shared_) shared_->handles.fetch_add(1, std::memory_order_relaxed);
}

ReactPromiseBase::ReactPromiseBase(ReactPromiseBase&& other) noexcept
    : writer_(std::move(other.writer_)),
      resolve_(std::move(other.resolve_)),
      reject_(std::move(other.reject_)),
      shared_(std::exchange(other.shared_, nullptr)) {}

ReactPromiseBase::~ReactPromiseBase() {
  if (!shared_) return;
  if (shared_->handles.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // This was the last handle: nobody can settle the promise any more.
  try {
    Reject(kDestroyedMessage);
  } catch (...) {
    // A destructor has nobody to report a failing writer to.
  }
  delete shared_;
}

ReactPromiseBase::State ReactPromiseBase::CurrentState() const noexcept {
  return shared_ ? static_cast<State>(shared_->state.load(std::memory_order_acquire))
                 : State::Rejected;
}

bool ReactPromiseBase::TrySettle(State to) const noexcept {
  if (!shared_) return false;
  std::uint32_t expected = static_cast<std::uint32_t>(State::Pending);
  return shared_->state.compare_exchange_strong(expected, static_cast<std::uint32_t>(to),
                                                std::memory_order_acq_rel);
}

void ReactPromiseBase::Reject(char const* message) const {
  if (!TrySettle(State::Rejected)) return;
  WriteRejection(nullptr, message);
}

void ReactPromiseBase::Reject(char const* code, char const* message) const {
  if (!TrySettle(State::Rejected)) return;
  WriteRejection(code, message);
}

void ReactPromiseBase::WriteRejection(char const* code, char const* message) const {
  writer_->WriteArrayBegin();
  writer_->WriteObjectBegin();
  writer_->WritePropertyName(u"code");
  writer_->WriteString(code ? platform::Utf8ToUtf16(code) : std::u16string(kErrorCode));
  writer_->WritePropertyName(u"message");
  writer_->WriteString(platform::Utf8ToUtf16(message ? message : ""));
  writer_->WritePropertyName(u"userInfo");
  writer_->WriteNull();
  writer_->WriteObjectEnd();
  writer_->WriteArrayEnd();
  platform::react::InvokeDelegate(reject_, writer_);
}

void ReactPromise<JSValue>::Resolve(JSValue const& value) const {
  if (!TrySettle(State::Resolved)) return;
  writer_->WriteArrayBegin();
  WriteValue(*writer_, value);
  writer_->WriteArrayEnd();
  platform::react::InvokeDelegate(resolve_, writer_);
}

void ReactPromise<JSValue>::Resolve(JSValue&& value) const {
  if (!TrySettle(State::Resolved)) return;
  writer_->WriteArrayBegin();
  WriteValue(*writer_, std::move(value));
  writer_->WriteArrayEnd();
  platform::react::InvokeDelegate(resolve_, writer_);
}

void ReactPromise<void>::Resolve() const {
  if (!TrySettle(State::Resolved)) return;
  writer_->WriteArrayBegin();
  writer_->WriteNull();
  writer_->WriteArrayEnd();
  platform::react::InvokeDelegate(resolve_, writer_);
}

}  // namespace tavrone
