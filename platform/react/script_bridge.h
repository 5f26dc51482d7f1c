// The bridge between the page that runs the script and the native modules.
//
// The page speaks JSON text. Every message from the script is one object
// with a kind "t", posted to the "tavrone" script message handler and
// received on the UI thread:
//   {"t":"init","module":M}                         first use of module M
//   {"t":"call","id":N,"module":M,"method":F,"args":[...]}
//   {"t":"console","text":S}                         console output
//   {"t":"error","text":S}                           an uncaught script error
//   {"t":"close"}                                    window.close()
// "init" and "call" are handed, in arrival order, to the module thread;
// the rest is handled on the UI thread.
//
// Back to the script, on the UI thread, as script text evaluated in the page:
//   __tavrone.settle(N, true|false, value)    the call's promise settles
//   __tavrone.emit(emitter, event, [args...])  an event for a callable module
// Settlement and events may start on any thread; they are marshalled to the
// UI thread through its dispatcher, and dropped once the page is gone.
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
  // What the bridge does to the page; called on the UI thread only.
  struct Page {
    std::function<void(std::string const& script)> evaluate;
    std::function<void()> close;
  };

  // Must be called on the UI thread. Starts the module thread, which runs
  // the package operations at once.
  static std::shared_ptr<ScriptBridge> Create(com_ptr<IDispatcher> ui_thread,
                                              com_ptr<IReactPropertyBag> properties,
                                              std::vector<com_ptr<IReactPackageProvider>> providers);
  ~ScriptBridge();

  // The modules and their method names, {"Name":["method",...]}; waits for
  // the module thread to have made them.
  nlohmann::json ModuleTable();

  com_ptr<IReactContext> Context() const { return context_; }

  // UI thread: where the bridge's script goes from now on.
  void AttachPage(Page page);
  // UI thread: one message posted by the script.
  void Receive(std::string_view message);
  // UI thread: the page is gone. Drops what is still queued for the module
  // thread, releases the module instances there and ends that thread.
  void Shutdown();

  // Any thread: evaluates the script in the page on the UI thread.
  void Send(std::string script);

  // Script text that settles call `id` with the value.
  static std::string SettleScript(std::int64_t id, bool resolved, nlohmann::json const& value);
  static std::string EmitScript(std::string const& emitter, std::string const& event,
                                nlohmann::json const& args);

 private:
  struct Module;

  explicit ScriptBridge(com_ptr<IDispatcher> ui_thread);
  void PrepareModules(std::vector<com_ptr<IReactPackageProvider>> const& providers);
  void InitializeModule(std::string const& name);
  void Call(std::int64_t id, std::string const& module, std::string const& method,
            nlohmann::json args);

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
};

}  // namespace platform::react
