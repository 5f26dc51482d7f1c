// The bridge between the page and the modules, without a page: the test
// thread is the UI thread (its own GLib main context), the page is a recorder
// of the answers and events the bridge hands it, the modules are the shipped
// ones plus one made here.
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
  // What "handsOnThenFails" kept of its call.
  IJSValueWriterPtr kept_writer;
  MethodResultCallback kept_resolve;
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
          // Keeps its promise for later, then fails: the failure answers
          // the call, and the late settlement finds it answered.
          module->AddMethod(u"handsOnThenFails", MethodReturnType::Promise,
              MakeDelegate<IJSValueReaderPtr const&, IJSValueWriterPtr const&, MethodResultCallback const&,
                           MethodResultCallback const&>(
                  [](IJSValueReaderPtr const&, IJSValueWriterPtr const& writer, MethodResultCallback const& resolve,
                     MethodResultCallback const&) {
                    g_seen->kept_writer = writer;
                    g_seen->kept_resolve = resolve;
                    platform::ThrowStatus(platform::status::invalid_argument);
                  }));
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
    bridge_->AttachPage({[this](std::string const& emitter, std::string const& event, json const& args) {
                           EXPECT_EQ(std::this_thread::get_id(), ui_thread_);
                           events_.push_back(json{emitter, event, args});
                         },
                         [this] { ++closed_; }});
    bridge_->SetPageIsApp(true);
  }

  // A message as the page's glue would post it, with the right secret.
  // `args`: the call's arguments as JSON text, for short.
  void Post(std::string kind, std::string module = {}, std::string method = {}, std::string args = {}) {
    Post(ScriptBridge::Message{bridge_->Secret(), std::move(kind), std::move(module), std::move(method), {},
                               json::parse(args, nullptr, false)});
  }
  void Post(ScriptBridge::Message message) {
    bridge_->Receive(std::move(message), [this](bool resolved, json const& value) {
      EXPECT_EQ(std::this_thread::get_id(), ui_thread_);
      answers_.push_back(json{resolved, value});
    });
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

  // Runs the UI thread's loop until the list holds `count` entries.
  bool PumpUntil(std::vector<json> const& list, size_t count,
                 std::chrono::milliseconds longest = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + longest;
    while (list.size() < count && std::chrono::steady_clock::now() < deadline) {
      if (!g_main_context_iteration(context_, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return list.size() >= count;
  }

  Seen seen_;
  GMainContext* context_ = nullptr;
  std::thread::id ui_thread_;
  std::shared_ptr<ScriptBridge> bridge_;
  std::vector<json> answers_;  // [resolved, value] per answer
  std::vector<json> events_;   // [emitter, event, args] per event
  int closed_ = 0;
};

TEST_F(ScriptBridgeTest, ModuleTableNamesEveryModuleAndItsMethods) {
  EXPECT_EQ(bridge_->ModuleTable(), json::parse(R"({
    "Probe": ["broken", "handsOnThenFails", "where"],
    "TavImagePicker": ["pick", "pickImages"],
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
  Post("init", "TavImagePicker");
  Post("call", "TavImagePicker", "pick", "[100]");
  Post("init", "TavProtocol");
  Post("call", "TavProtocol", "ready", "[]");
  // Two inits answered at once, then the two calls.
  ASSERT_TRUE(PumpUntil(answers_, 4));
  json rejection = {{"code", "EUNSPECIFIED"},
                    {"message", platform::MessageForStatus(platform::status::not_implemented)},
                    {"userInfo", nullptr}};
  // "pick" settles from the UI thread, so the two may arrive in either order.
  std::vector<json> settled(answers_.begin() + 2, answers_.end());
  std::sort(settled.begin(), settled.end());
  EXPECT_EQ(settled, (std::vector<json>{json{false, rejection}, json{true, nullptr}}));
}

TEST_F(ScriptBridgeTest, InitializersThenMethodsRunOnTheModuleThread) {
  Post("init", "Probe");
  Post("init", "Probe");
  Post("call", "Probe", "where", "[]");
  ASSERT_TRUE(PumpUntil(answers_, 3));
  EXPECT_EQ(answers_[2], json({true, "module thread"}));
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
  Post("init", "Probe");
  Post("call", "Probe", "broken", "[]");
  ASSERT_TRUE(PumpUntil(answers_, 2));
  EXPECT_EQ(answers_[1][0], false);
  EXPECT_EQ(answers_[1][1]["code"], "EUNSPECIFIED");
  EXPECT_TRUE(answers_[1][1]["userInfo"].is_null());
}

TEST_F(ScriptBridgeTest, AMethodThatFailsAfterHandingOnItsPromiseIsAnsweredOnce) {
  Post("init", "Probe");
  Post("call", "Probe", "handsOnThenFails", "[]");
  ASSERT_TRUE(PumpUntil(answers_, 2));
  EXPECT_EQ(answers_[1][0], false);
  // The promise settles after the failure was answered, from another thread.
  std::thread([] {
    g_seen->kept_writer->WriteArrayBegin();
    g_seen->kept_writer->WriteString(u"late");
    g_seen->kept_writer->WriteArrayEnd();
    InvokeDelegate(g_seen->kept_resolve, g_seen->kept_writer);
  }).join();
  EXPECT_FALSE(PumpUntil(answers_, 3, std::chrono::milliseconds(300))) << answers_.back();
  seen_.kept_writer = nullptr;
  seen_.kept_resolve = nullptr;
}

TEST_F(ScriptBridgeTest, CloseUnknownAndMalformedMessages) {
  Post("nonsense");
  Post("call", "Probe", "where", "{not json");
  Post("call", "Probe", "where", R"({"an":"object"})");
  EXPECT_EQ(closed_, 0);
  Post("close");
  EXPECT_EQ(closed_, 1);
  ASSERT_EQ(answers_.size(), 3u);
  EXPECT_EQ(answers_[0][1]["message"], "The call's arguments are not an array");
  EXPECT_EQ(answers_[1][1]["message"], "The call's arguments are not an array");
  EXPECT_EQ(answers_[2], json({true, nullptr}));
}

// Only the page's glue knows the secret, and only while the host page is
// shown does anything it posts count.
TEST_F(ScriptBridgeTest, MessagesWithoutTheSecretOrFromAnotherPageAreDropped) {
  std::string secret = bridge_->Secret();
  EXPECT_EQ(secret.size(), 64u);
  for (std::string wrong : {std::string(), secret.substr(1), secret.substr(0, 63) + (secret[63] == '0' ? "1" : "0"),
                            secret + "0"}) {
    Post({wrong, "close"});
    Post({wrong, "init", "Probe"});
    Post({wrong, "call", "Probe", "where", {}, json::array()});
  }
  bridge_->SetPageIsApp(false);
  Post("close");
  Post("init", "Probe");
  Post("call", "Probe", "where", "[]");
  for (int i = 0; i < 50; ++i) {
    g_main_context_iteration(context_, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(closed_, 0);
  EXPECT_TRUE(answers_.empty());
  EXPECT_EQ(seen_.initialized, 0);
  EXPECT_EQ(seen_.method_thread, std::thread::id());

  // Back on the host page the same bridge answers again.
  bridge_->SetPageIsApp(true);
  Post("call", "Probe", "where", "[]");
  ASSERT_TRUE(PumpUntil(answers_, 1));
  EXPECT_EQ(answers_[0], json({true, "module thread"}));
}

// A call whose arguments were too large to take rejects at once, naming the
// limit, and the module never runs (the page glue's side of the limit is
// shown end to end).
TEST_F(ScriptBridgeTest, ACallOverTheSizeLimitRejectsNamingTheLimit) {
  ScriptBridge::Message flagged{bridge_->Secret(), "call", "Probe", "where", {}, json(), true};
  Post(std::move(flagged));
  ASSERT_EQ(answers_.size(), 1u);
  for (json const& answer : answers_) {
    EXPECT_EQ(answer, json({false,
                            {{"code", "EUNSPECIFIED"},
                             {"message", "The call is larger than the bridge's limit of 64 MiB and was not sent"},
                             {"userInfo", nullptr}}}));
  }
  EXPECT_EQ(seen_.method_thread, std::thread::id());
}

TEST_F(ScriptBridgeTest, EventsFromManyThreadsAllReachTheUiThreadInEachThreadsOrder) {
  Post("init", "Probe");
  Post("call", "Probe", "where", "[]");
  ASSERT_TRUE(PumpUntil(answers_, 2));
  IReactContextPtr context = seen_.context;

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
  ASSERT_TRUE(PumpUntil(events_, kThreads * kEvents));
  for (auto& thread : threads) thread.join();

  std::map<int, int> next;
  for (json const& event : events_) {
    ASSERT_EQ(event[0], "RCTDeviceEventEmitter");
    ASSERT_EQ(event[1], "tick");
    int t = event[2][0], i = event[2][1];
    EXPECT_EQ(i, next[t]++) << "thread " << t;
  }

  // Once the page has gone, events are dropped.
  bridge_->Shutdown();
  events_.clear();
  context->EmitJSEvent(u"RCTDeviceEventEmitter", u"late", nullptr);
  while (g_main_context_iteration(context_, FALSE)) {
  }
  EXPECT_TRUE(events_.empty());
}

}  // namespace
