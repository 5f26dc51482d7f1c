// The bridge between the page and the modules, without a page: the test
// thread is the UI thread (its own GLib main context), the page is a recorder
// of the script text the bridge evaluates, the modules are the shipped ones
// plus one made here.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "modules/registry/package_provider.h"
#include "platform/core/activation.h"
#include "platform/core/apartment.h"
#include "platform/react/json_value.h"
#include "platform/react/property_bag.h"
#include "platform/react/script_bridge.h"

namespace {

using namespace platform::react;
using nlohmann::json;
using platform::com_ptr;
using platform::make;

// What the test module saw: which thread ran its initializer and its method.
struct Seen {
  std::atomic<int> initialized{0};
  std::thread::id initializer_thread, method_thread;
  IReactContextPtr context;
  std::atomic<bool> method_saw_initialized{false};
};
Seen* g_seen = nullptr;

class TestModule final : public platform::Implements<IReactNonAbiValue> {
 public:
  void* GetPtr() const noexcept override { return nullptr; }
};

class TestPackage final : public platform::Implements<IReactPackageProvider> {
 public:
  platform::hresult CreatePackage(com_ptr<IReactPackageBuilder> const& builder) noexcept override {
    builder->AddTurboModule(u"Probe", MakeDelegate<IReactModuleBuilderPtr const&, com_ptr<platform::IInspectable>&>(
        [](IReactModuleBuilderPtr const& module, com_ptr<platform::IInspectable>& instance) {
          module->AddInitializer(MakeDelegate<IReactContextPtr const&>([](IReactContextPtr const& context) {
            g_seen->initializer_thread = std::this_thread::get_id();
            g_seen->context = context;
            ++g_seen->initialized;
          }));
          module->AddMethod(u"where", MethodReturnType::Promise,
              MakeDelegate<IJSValueReaderPtr const&, IJSValueWriterPtr const&, MethodResultCallback const&,
                           MethodResultCallback const&>(
                  [](IJSValueReaderPtr const&, IJSValueWriterPtr const& writer, MethodResultCallback const& resolve,
                     MethodResultCallback const&) {
                    g_seen->method_thread = std::this_thread::get_id();
                    g_seen->method_saw_initialized = g_seen->initialized == 1;
                    writer->WriteArrayBegin();
                    writer->WriteString(u"module thread");
                    writer->WriteArrayEnd();
                    InvokeDelegate(resolve, writer);
                  }));
          // Fails before it reaches any promise.
          module->AddMethod(u"broken", MethodReturnType::Promise,
              MakeDelegate<IJSValueReaderPtr const&, IJSValueWriterPtr const&, MethodResultCallback const&,
                           MethodResultCallback const&>(
                  [](IJSValueReaderPtr const&, IJSValueWriterPtr const&, MethodResultCallback const&,
                     MethodResultCallback const&) { platform::ThrowStatus(platform::status::invalid_argument); }));
          instance = make<TestModule>();
        }));
    return platform::status::ok;
  }
};

class ScriptBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = &seen_;
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    platform::InitializeSingleThreaded();
    ui_thread_ = std::this_thread::get_id();
    bridge_ = ScriptBridge::Create(platform::CurrentDispatcher(), make<PropertyBag>(),
                                   {make<TestPackage>(), make<CompReactPackageProvider>()});
    bridge_->AttachPage({[this](std::string const& script) {
                           EXPECT_EQ(std::this_thread::get_id(), ui_thread_);
                           scripts_.push_back(script);
                         },
                         [this] { ++closed_; }});
  }
  void TearDown() override {
    if (bridge_) bridge_->Shutdown();
    bridge_.reset();
    seen_.context = nullptr;
    // Whatever is still posted runs (and finds no page) before the context goes.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    platform::Uninitialize();
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
    g_seen = nullptr;
  }

  // Runs the UI thread's loop until the page has seen `count` scripts.
  bool PumpUntil(size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (scripts_.size() < count && std::chrono::steady_clock::now() < deadline) {
      if (!g_main_context_iteration(context_, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return scripts_.size() >= count;
  }

  Seen seen_;
  GMainContext* context_ = nullptr;
  std::thread::id ui_thread_;
  std::shared_ptr<ScriptBridge> bridge_;
  std::vector<std::string> scripts_;
  int closed_ = 0;
};

TEST_F(ScriptBridgeTest, ModuleTableNamesEveryModuleAndItsMethods) {
  EXPECT_EQ(bridge_->ModuleTable(), json::parse(R"({
    "Probe": ["broken", "where"],
    "TavImagePicker": ["pick"],
    "TavProtocol": ["ready"],
    "TavStore": ["getItem", "removeItem", "setItem"]})"));
  EXPECT_EQ(seen_.initialized, 0) << "initializers wait for the module's first use";
}

// A picker that cannot be made: "pick" rejects at once with the platform's
// message instead of waiting for a user.
class RefusingPickerFactory final : public platform::Implements<platform::IActivationFactory> {
 public:
  platform::hresult ActivateInstance(platform::IInspectable** instance) noexcept override {
    *instance = nullptr;
    return platform::status::not_implemented;
  }
};

TEST_F(ScriptBridgeTest, CallsSettleWithWhatTheModuleWrote) {
  platform::RegisterBuiltinClass(u"Windows.Storage.Pickers.FileOpenPicker", make<RefusingPickerFactory>());
  bridge_->Receive(R"({"t":"init","module":"TavImagePicker"})");
  bridge_->Receive(R"({"t":"call","id":7,"module":"TavImagePicker","method":"pick","args":[100]})");
  bridge_->Receive(R"({"t":"init","module":"TavProtocol"})");
  bridge_->Receive(R"({"t":"call","id":8,"module":"TavProtocol","method":"ready","args":[]})");
  ASSERT_TRUE(PumpUntil(2));
  json rejection = {{"code", "EUNSPECIFIED"},
                    {"message", platform::MessageForStatus(platform::status::not_implemented)},
                    {"userInfo", nullptr}};
  // "pick" settles from the UI thread, so the two may arrive in either order.
  std::vector<std::string> settled(scripts_.begin(), scripts_.begin() + 2);
  std::sort(settled.begin(), settled.end());
  EXPECT_EQ(settled, (std::vector<std::string>{"__tavrone.settle(7,false," + rejection.dump() + ")",
                                               "__tavrone.settle(8,true,null)"}));
}

TEST_F(ScriptBridgeTest, InitializersThenMethodsRunOnTheModuleThread) {
  bridge_->Receive(R"({"t":"init","module":"Probe"})");
  bridge_->Receive(R"({"t":"init","module":"Probe"})");
  bridge_->Receive(R"({"t":"call","id":1,"module":"Probe","method":"where","args":[]})");
  ASSERT_TRUE(PumpUntil(1));
  EXPECT_EQ(scripts_[0], R"(__tavrone.settle(1,true,"module thread"))");
  EXPECT_EQ(seen_.initialized, 1) << "a module is initialised once";
  EXPECT_TRUE(seen_.method_saw_initialized);
  EXPECT_NE(seen_.initializer_thread, ui_thread_);
  EXPECT_EQ(seen_.initializer_thread, seen_.method_thread);

  // The context's UI dispatcher runs its work on the UI thread.
  std::atomic<bool> ran_on_ui{false};
  seen_.context->UIDispatcher()->Post(MakeDelegate<>([&] { ran_on_ui = std::this_thread::get_id() == ui_thread_; }));
  for (int i = 0; i < 2000 && !ran_on_ui; ++i) {
    if (!g_main_context_iteration(context_, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ran_on_ui);
}

TEST_F(ScriptBridgeTest, AMethodThatFailsBeforeItsPromiseStillRejects) {
  bridge_->Receive(R"({"t":"init","module":"Probe"})");
  bridge_->Receive(R"({"t":"call","id":3,"module":"Probe","method":"broken","args":[]})");
  ASSERT_TRUE(PumpUntil(1));
  json rejection = json::parse(scripts_[0].substr(scripts_[0].find('{'), scripts_[0].rfind('}') - scripts_[0].find('{') + 1));
  EXPECT_TRUE(scripts_[0].starts_with("__tavrone.settle(3,false,"));
  EXPECT_EQ(rejection["code"], "EUNSPECIFIED");
  EXPECT_TRUE(rejection["userInfo"].is_null());
}

TEST_F(ScriptBridgeTest, CloseAndMalformedMessages) {
  bridge_->Receive("not json");
  bridge_->Receive(R"({"kind":"close"})");
  EXPECT_EQ(closed_, 0);
  bridge_->Receive(R"({"t":"close"})");
  EXPECT_EQ(closed_, 1);
}

TEST_F(ScriptBridgeTest, EventsFromManyThreadsAllReachTheUiThreadInEachThreadsOrder) {
  bridge_->Receive(R"({"t":"init","module":"Probe"})");
  bridge_->Receive(R"({"t":"call","id":1,"module":"Probe","method":"where","args":[]})");
  ASSERT_TRUE(PumpUntil(1));
  IReactContextPtr context = seen_.context;
  scripts_.clear();

  constexpr int kThreads = 4, kEvents = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([context, t] {
      for (int i = 0; i < kEvents; ++i) {
        context->EmitJSEvent(u"RCTDeviceEventEmitter", u"tick", MakeDelegate<IJSValueWriterPtr const&>(
            [t, i](IJSValueWriterPtr const& writer) {
              writer->WriteInt64(t);
              writer->WriteInt64(i);
            }));
      }
    });
  }
  ASSERT_TRUE(PumpUntil(kThreads * kEvents));
  for (auto& thread : threads) thread.join();

  std::map<int, int> next;
  for (std::string const& script : scripts_) {
    ASSERT_TRUE(script.starts_with(R"(__tavrone.emit("RCTDeviceEventEmitter","tick",[)")) << script;
    json args = json::parse(script.substr(script.find('['), script.rfind(']') - script.find('[') + 1));
    int t = args[0], i = args[1];
    EXPECT_EQ(i, next[t]++) << "thread " << t;
  }

  // Once the page has gone, events are dropped.
  bridge_->Shutdown();
  scripts_.clear();
  context->EmitJSEvent(u"RCTDeviceEventEmitter", u"late", nullptr);
  while (g_main_context_iteration(context_, FALSE)) {
  }
  EXPECT_TRUE(scripts_.empty());
}

}  // namespace
