#include "platform/react/script_bridge.h"


#include <cstdio>

#include "platform/core/random_token.h"
#include "platform/core/text.h"
#include "platform/core/thread_checks.h"
#include "platform/react/dispatcher.h"
#include "platform/react/json_value.h"

namespace platform::react {

using nlohmann::json;

namespace {

constexpr char kModuleThread[] = "the module thread";
constexpr char kUiThread[] = "the UI thread";

void WriteLine(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}


// Takes as long whatever the first difference, so the answer tells nothing
// about how much of a guess was right.
bool SameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

// What the script sees of a rejection whose writer did not get to write one.
json RejectionFor(hresult code) {
  return json{{"code", "EUNSPECIFIED"}, {"message", MessageForStatus(code)}, {"userInfo", nullptr}};
}

class BridgeContext final : public Implements<IReactContext> {
 public:
  BridgeContext(std::weak_ptr<ScriptBridge> bridge, com_ptr<IReactPropertyBag> properties,
                com_ptr<IReactDispatcher> ui_dispatcher)
      : bridge_(std::move(bridge)),
        properties_(std::move(properties)),
        ui_dispatcher_(std::move(ui_dispatcher)) {}

  com_ptr<IReactPropertyBag> Properties() override { return properties_; }
  com_ptr<IReactDispatcher> UIDispatcher() override { return ui_dispatcher_; }

  void EmitJSEvent(std::u16string_view emitter_name, std::u16string_view event_name,
                   JSValueArgWriter const& args) override {
    auto writer = make<JsonValueWriter>();
    writer->WriteArrayBegin();
    if (args) InvokeDelegate(args, IJSValueWriterPtr(writer));
    writer->WriteArrayEnd();
    if (auto bridge = bridge_.lock()) {
      bridge->Emit(Utf16ToUtf8(emitter_name), Utf16ToUtf8(event_name), writer->Value());
    }
  }

 private:
  std::weak_ptr<ScriptBridge> bridge_;
  com_ptr<IReactPropertyBag> properties_;
  com_ptr<IReactDispatcher> ui_dispatcher_;
};

struct TurboModule {
  std::u16string name;
  ReactModuleProvider provider;
};

class PackageBuilder final : public Implements<IReactPackageBuilder> {
 public:
  void AddTurboModule(std::u16string_view name, ReactModuleProvider const& provider) override {
    if (!provider) ThrowStatus(status::pointer, "a module provider must not be null");
    modules.push_back({std::u16string(name), provider});
  }
  std::vector<TurboModule> modules;
};

}  // namespace

struct ScriptBridge::Module {
  com_ptr<IInspectable> instance;
  std::map<std::string, MethodDelegate, std::less<>> methods;
  std::vector<InitializerDelegate> initializers;
  bool initialized = false;
};

namespace {

class ModuleBuilder final : public Implements<IReactModuleBuilder> {
 public:
  explicit ModuleBuilder(std::vector<InitializerDelegate>& initializers,
                         std::map<std::string, MethodDelegate, std::less<>>& methods)
      : initializers_(initializers), methods_(methods) {}

  void AddInitializer(InitializerDelegate const& initializer) override {
    if (!initializer) ThrowStatus(status::pointer);
    initializers_.push_back(initializer);
  }
  void AddJsiInitializer(JsiInitializerDelegate const& initializer) override {
    // There is no script engine interface to hand out here; the initializer
    // still runs with the context, after the ordinary ones.
    if (!initializer) ThrowStatus(status::pointer);
    jsi_initializers_.push_back(initializer);
  }
  void AddMethod(std::u16string_view name, MethodReturnType, MethodDelegate const& method) override {
    // Every method is a promise method to the script.
    if (!method) ThrowStatus(status::pointer);
    methods_.insert_or_assign(Utf16ToUtf8(name), method);
  }

  void Finish() {
    for (auto& initializer : jsi_initializers_) initializers_.push_back(std::move(initializer));
  }

 private:
  std::vector<InitializerDelegate>& initializers_;
  std::map<std::string, MethodDelegate, std::less<>>& methods_;
  std::vector<JsiInitializerDelegate> jsi_initializers_;
};

}  // namespace

std::shared_ptr<ScriptBridge> ScriptBridge::Create(
    com_ptr<IDispatcher> ui_thread, com_ptr<IReactPropertyBag> properties,
    std::vector<com_ptr<IReactPackageProvider>> providers, std::vector<HostModule> host_modules) {
  TAVRONE_CHECK_THREAD(ui_thread->HasThreadAccess(), kUiThread);
  std::shared_ptr<ScriptBridge> bridge(new ScriptBridge(ui_thread));
  bridge->context_ = make<BridgeContext>(bridge, std::move(properties),
                                         make<UIThreadDispatcher>(std::move(ui_thread)));
  ScriptBridge* self = bridge.get();
  self->module_thread_.Post([self, providers = std::move(providers), host_modules = std::move(host_modules)]() mutable {
    self->PrepareModules(providers, std::move(host_modules));
  });
  return bridge;
}

ScriptBridge::ScriptBridge(com_ptr<IDispatcher> ui_thread)
    : ui_thread_(std::move(ui_thread)), table_(table_ready_.get_future().share()), secret_(RandomHexToken(32)) {}

ScriptBridge::~ScriptBridge() {
  module_thread_.Stop([this] { modules_.clear(); });
}

void ScriptBridge::PrepareModules(std::vector<com_ptr<IReactPackageProvider>> const& providers,
                                  std::vector<HostModule> host_modules) {
  TAVRONE_CHECK_THREAD(module_thread_.IsCurrent(), kModuleThread);
  json table = json::object();
  auto builder = make<PackageBuilder>();
  for (auto const& provider : providers) {
    hresult code = provider->CreatePackage(builder);
    if (Failed(code)) {
      WriteLine(stderr, "A package provider failed: " + MessageForStatus(code));
    }
  }
  for (HostModule& host : host_modules) builder->modules.push_back({std::move(host.name), std::move(host.provider)});
  for (TurboModule const& turbo : builder->modules) {
    std::string name = Utf16ToUtf8(turbo.name);
    auto module = std::make_unique<Module>();
    auto module_builder = make<ModuleBuilder>(module->initializers, module->methods);
    hresult code = turbo.provider->Invoke(module_builder, module->instance);
    if (Failed(code)) {
      WriteLine(stderr, "The module " + name + " could not be made: " + MessageForStatus(code));
      continue;
    }
    module_builder->Finish();
    json methods = json::array();
    for (auto const& [method, delegate] : module->methods) methods.push_back(method);
    table[name] = std::move(methods);
    modules_.insert_or_assign(name, std::move(module));
  }
  table_ready_.set_value(std::move(table));
}

json ScriptBridge::ModuleTable() { return table_.get(); }

void ScriptBridge::InitializeModule(std::string const& name) {
  TAVRONE_CHECK_THREAD(module_thread_.IsCurrent(), kModuleThread);
  auto found = modules_.find(name);
  if (found == modules_.end() || found->second->initialized) return;
  Module& module = *found->second;
  module.initialized = true;
  for (auto const& initializer : module.initializers) {
    hresult code = initializer->Invoke(context_);
    if (Failed(code)) {
      WriteLine(stderr, "An initializer of " + name + " failed: " + MessageForStatus(code));
    }
  }
}

void ScriptBridge::Call(Reply reply, std::string const& module_name, std::string const& method,
                        json args) {
  TAVRONE_CHECK_THREAD(module_thread_.IsCurrent(), kModuleThread);
  std::weak_ptr<ScriptBridge> weak = weak_from_this();
  auto send = [weak, reply = std::move(reply)](bool resolved, json value) {
    if (auto bridge = weak.lock()) bridge->Settle(reply, resolved, std::move(value));
  };
  auto found = modules_.find(module_name);
  MethodDelegate delegate;
  if (found != modules_.end()) {
    if (auto entry = found->second->methods.find(method); entry != found->second->methods.end()) {
      delegate = entry->second;
    }
  }
  if (!delegate) {
    send(false, RejectionFor(status::not_implemented));
    return;
  }

  auto writer = make<JsonValueWriter>();
  auto reader = make<JsonValueReader>(std::move(args));
  // The call is answered once: by its promise, or by the failure of a method
  // that returned one without settling it. A method may hand its promise on
  // and fail after, so the two race for the answer here, and the first wins.
  auto settled = std::make_shared<std::atomic<bool>>(false);
  auto settle_with = [writer, send, settled](bool resolved) {
    return MakeDelegate<IJSValueWriterPtr const&>([writer, send, settled, resolved](IJSValueWriterPtr const&) {
      if (settled->exchange(true)) return;
      // The writer is done with once the call has settled: its value moves on.
      json written = writer->Take();
      send(resolved, written.is_array() && !written.empty() ? std::move(written[0]) : std::move(written));
    });
  };
  hresult code = delegate->Invoke(IJSValueReaderPtr(reader), IJSValueWriterPtr(writer),
                                  settle_with(true), settle_with(false));
  // A method that failed before reaching its promise would leave the script
  // waiting for ever.
  if (Failed(code) && !settled->exchange(true)) send(false, RejectionFor(code));
}

void ScriptBridge::AttachPage(Page page) {
  TAVRONE_CHECK_THREAD(ui_thread_->HasThreadAccess(), kUiThread);
  page_ = std::move(page);
  attached_ = true;
}

void ScriptBridge::SetPageIsApp(bool is_app) {
  TAVRONE_CHECK_THREAD(ui_thread_->HasThreadAccess(), kUiThread);
  page_is_app_ = is_app;
}

bool ScriptBridge::StartFailed() const {
  TAVRONE_CHECK_THREAD(ui_thread_->HasThreadAccess(), kUiThread);
  return start_failed_;
}

bool ScriptBridge::Admits(std::string_view secret) {
  TAVRONE_CHECK_THREAD(ui_thread_->HasThreadAccess(), kUiThread);
  if (page_is_app_ && SameSecret(secret, secret_)) return true;
  if (!reported_drop_) {
    reported_drop_ = true;
    WriteLine(stderr, page_is_app_ ? "A message from outside the application's page was dropped"
                                   : "A message that came while the application's page was not shown was dropped");
  }
  return false;
}

void ScriptBridge::Receive(Message message, Reply reply) {
  TAVRONE_CHECK_THREAD(ui_thread_->HasThreadAccess(), kUiThread);
  if (!Admits(message.secret)) return;
  std::string const& kind = message.kind;
  if (kind == "call") {
    if (message.oversize) {
      reply(false, OversizeRejection());
      return;
    }
    json args = std::move(message.args);
    if (!args.is_array()) {
      reply(false, json{{"code", "EUNSPECIFIED"}, {"message", "The call's arguments are not an array"},
                        {"userInfo", nullptr}});
      return;
    }
    module_thread_.Post([this, reply = std::move(reply), module = std::move(message.module),
                         method = std::move(message.method), args = std::move(args)]() mutable {
      Call(std::move(reply), module, method, std::move(args));
    });
    return;
  }
  if (kind == "console") {
    WriteLine(stdout, message.text);
  } else if (kind == "error") {
    WriteLine(stderr, message.text);
  } else if (kind == "fatal") {
    WriteLine(stderr, message.text);
    start_failed_ = true;
    // The text as printed, in the app's own files where the host could map
    // it, for the page's error screen.
    reply(true, std::move(message.text));
    return;
  } else if (kind == "init") {
    module_thread_.Post([this, name = std::move(message.module)] { InitializeModule(name); });
  } else if (kind == "close") {
    reply(true, nullptr);
    // A copy: closing may end the page, and the page's hooks with it.
    if (auto close = page_.close; attached_ && close) close();
    return;
  } else {
    WriteLine(stderr, "A message of an unknown kind from the script was dropped");
    return;
  }
  reply(true, nullptr);
}

void ScriptBridge::Settle(Reply reply, bool resolved, json value) {
  std::weak_ptr<ScriptBridge> weak = weak_from_this();
  ui_thread_->Post([weak, reply = std::move(reply), resolved, value = std::move(value)]() mutable {
    auto bridge = weak.lock();
    if (bridge) TAVRONE_CHECK_THREAD(bridge->ui_thread_->HasThreadAccess(), kUiThread);
    if (bridge && bridge->attached_ && bridge->page_is_app_) reply(resolved, std::move(value));
  });
}

void ScriptBridge::Emit(std::string emitter, std::string event, json args) {
  std::weak_ptr<ScriptBridge> weak = weak_from_this();
  ui_thread_->Post([weak, emitter = std::move(emitter), event = std::move(event), args = std::move(args)] {
    auto bridge = weak.lock();
    if (bridge) TAVRONE_CHECK_THREAD(bridge->ui_thread_->HasThreadAccess(), kUiThread);
    if (bridge && bridge->attached_ && bridge->page_is_app_ && bridge->page_.emit) {
      bridge->page_.emit(emitter, event, args);
    }
  });
}

json ScriptBridge::OversizeRejection() {
  return json{{"code", "EUNSPECIFIED"},
              {"message", "The call is larger than the bridge's limit of " +
                              std::to_string(kMaxMessageBytes >> 20) + " MiB and was not sent"},
              {"userInfo", nullptr}};
}

void ScriptBridge::Shutdown() {
  TAVRONE_CHECK_THREAD(ui_thread_->HasThreadAccess(), kUiThread);
  attached_ = false;
  page_ = {};
  module_thread_.Stop([this] { modules_.clear(); });
}

}  // namespace platform::react
