// The UI dispatcher handed to modules: a thin face over the apartment
// dispatcher of the UI thread.
//
// Implemented in dispatcher.cpp.
#pragma once

#include "platform/react/module_interfaces.h"

namespace platform::react {

class UIThreadDispatcher final : public Implements<IReactDispatcher> {
 public:
  explicit UIThreadDispatcher(com_ptr<IDispatcher> thread) : thread_(std::move(thread)) {}

  bool HasThreadAccess() override { return thread_->HasThreadAccess(); }
  void Post(ReactDispatcherCallback const& callback) override;

 private:
  com_ptr<IDispatcher> thread_;
};

}  // namespace platform::react
