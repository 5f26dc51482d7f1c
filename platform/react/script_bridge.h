// The bridge between the page that runs the script and the native modules.
//
// Implemented in script_bridge.cpp. The messages themselves, their
// encodings, the run's secret and the limits are the page channel's
// (page_channel.h), which hands each message here taken apart.
//
// Who may speak. Only messages that carry this run's secret (Secret()) and
// arrive while the top-level document is the host page (SetPageIsApp) are
// heard (Admits); the first one dropped is reported.
//
// What is done with them: "init" and "call" are handed, in arrival order, to
// the module thread; "console", "error" and "fatal" are printed, and "close"
// closes the window, on the UI thread. A call whose arguments were over
// kMaxMessageBytes, or are not an array, rejects at once.
//
// Back to the script: a call's result (or its rejection, {code, message,
// userInfo}) is the answer to the call's message; an event is Page::emit
// with its emitter, name and argument array. Settlements and events may
// start on any thread; they are marshalled to the UI thread through its
// dispatcher, and dropped once the page is gone.
//
// Before the page loads, the module thread runs each package provider's
// package operation in the providers' order, then each module's provider
// once, which makes the module's instance and declares its methods; the page
// is told the modules and their methods (ModuleTable). A module's
// initializers run on its first use from the script, so nothing is emitted to
// a page that cannot listen yet.
#pragma once

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/react/module_interfaces.h"
#include "platform/react/module_thread.h"

namespace platform::react {

class ScriptBridge : public std::enable_shared_from_this<ScriptBridge> {
 public:
  // The largest argument text a call may carry.
  static constexpr size_t kMaxMessageBytes = size_t{64} << 20;

  // What the bridge does to the page; called on the UI thread only.
  struct Page {
    // Raises `event` on the script's callable module `emitter` with the
    // arguments in `args` (an array).
    std::function<void(std::string const& emitter, std::string const& event, nlohmann::json const& args)>
        emit;
    std::function<void()> close;
  };

  // One message as the page's glue posted it, taken apart.
  struct Message {
    std::string secret;
    std::string kind;
    std::string module;
    std::string method;
    // "console", "error": the text.
    std::string text;
    // "call": the argument array.
    nlohmann::json args;
    // The arguments were over kMaxMessageBytes and were not taken.
    bool oversize = false;
  };

  // Answers one message, once, on the UI thread: whether it succeeded and
  // the value (a call's result, or its rejection {code, message, userInfo};
  // null for the other kinds). Never called for a dropped message.
  // The value is the answer's own, to be moved on.
  using Reply = std::function<void(bool resolved, nlohmann::json value)>;

  // A module of the host's own, made by its provider as a package's would
  // be, without a package around it.
  struct HostModule {
    std::u16string name;
    ReactModuleProvider provider;
  };

  // Must be called on the UI thread. Starts the module thread, which runs
  // the package operations at once; the host's modules join the packages'
  // after them (a host module takes the place of a package's of its name).
  static std::shared_ptr<ScriptBridge> Create(com_ptr<IDispatcher> ui_thread,
                                              com_ptr<IReactPropertyBag> properties,
                                              std::vector<com_ptr<IReactPackageProvider>> providers,
                                              std::vector<HostModule> host_modules = {});
  ~ScriptBridge();

  // The modules and their method names, {"Name":["method",...]}; waits for
  // the module thread to have made them.
  nlohmann::json ModuleTable();

  com_ptr<IReactContext> Context() const { return context_; }

  // UI thread: where the bridge's script goes from now on.
  void AttachPage(Page page);
  // The secret the page's glue must put in every message.
  std::string const& Secret() const { return secret_; }

  // UI thread: whether the top-level document is the host page now. Until
  // it is, every message is dropped.
  void SetPageIsApp(bool is_app);

  // UI thread: whether a message carrying `secret` may be heard now: the
  // secret is this run's and the host page is shown. The first message
  // refused is reported.
  bool Admits(std::string_view secret);

  // UI thread: one message posted by the script.
  void Receive(Message message, Reply reply);
  // UI thread: the page is gone. Drops what is still queued for the module
  // thread, releases the module instances there and ends that thread.
  void Shutdown();

  // UI thread: whether the page said the app could not start (its bundle
  // threw as it ran, or its first render failed).
  bool StartFailed() const;

  // Any thread: raises the event in the page, on the UI thread.
  void Emit(std::string emitter, std::string event, nlohmann::json args);

  // The rejection of a call whose arguments were too large.
  static nlohmann::json OversizeRejection();

 private:
  struct Module;

  explicit ScriptBridge(com_ptr<IDispatcher> ui_thread);
  void PrepareModules(std::vector<com_ptr<IReactPackageProvider>> const& providers,
                      std::vector<HostModule> host_modules);
  void InitializeModule(std::string const& name);
  void Call(Reply reply, std::string const& module, std::string const& method, nlohmann::json args);
  // Any thread: answers on the UI thread while the page is there.
  void Settle(Reply reply, bool resolved, nlohmann::json value);

  com_ptr<IDispatcher> ui_thread_;
  // Holds the bridge weakly: a module may keep its context for as long as it
  // likes, and what it emits after the page has gone is dropped.
  com_ptr<IReactContext> context_;
  ModuleThread module_thread_;
  std::promise<nlohmann::json> table_ready_;
  std::shared_future<nlohmann::json> table_;
  // Module thread only.
  std::map<std::string, std::unique_ptr<Module>> modules_;
  // UI thread only.
  Page page_;
  bool attached_ = false;
  bool page_is_app_ = false;
  bool reported_drop_ = false;
  bool start_failed_ = false;
  std::string const secret_;
};

}  // namespace platform::react
