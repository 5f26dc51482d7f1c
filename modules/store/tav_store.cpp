#include "modules/store/tav_store.h"

namespace tavrone {

namespace {
constexpr char kNotAvailable[] = "not available in this build";
}  // namespace

platform::fire_and_forget TavStore::getItem(std::string, ReactPromise<JSValue> promise) noexcept {
  promise.Reject(kNotAvailable);
  co_return;
}

platform::fire_and_forget TavStore::setItem(std::string, std::string,
                                            ReactPromise<void> promise) noexcept {
  promise.Reject(kNotAvailable);
  co_return;
}

platform::fire_and_forget TavStore::removeItem(std::string, ReactPromise<void> promise) noexcept {
  promise.Reject(kNotAvailable);
  co_return;
}

}  // namespace tavrone
