// The page channel on a bare script context (no web view, no display): the
// messages are script values made as the page's glue makes them, the
// receiver records what is handed on, and each reply records its answer.
#include "platform/react/page_channel.h"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/apartment.h"

namespace {

using namespace platform::react;
using nlohmann::json;

constexpr char kSecret[] = "S";
// Small, so that texts over it are cheap to make.
constexpr std::size_t kLimit = 1000;

struct Log {
  std::vector<json> answers;
  std::thread::id released_on;
  int released = 0;
};

// An answer as the page receives it: a string as it is, anything else as
// its JSON text.
json AnswerOf(JSCValue* value) {
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    json answer = std::string(text);
    g_free(text);
    return answer;
  }
  gchar* text = jsc_value_to_json(value, 0);
  json answer = json::parse(text);
  g_free(text);
  return answer;
}

class RecordingReply final : public PageReply {
 public:
  explicit RecordingReply(Log& log) : log_(log) {}
  ~RecordingReply() override {
    log_.released_on = std::this_thread::get_id();
    ++log_.released;
  }
  void Return(JSCValue* answer) override { log_.answers.push_back(AnswerOf(answer)); }

 private:
  Log& log_;
};

struct Delivered {
  ScriptBridge::Message message;
  ScriptBridge::Reply reply;
};

// A channel that hears the secret "S" and records what it hands on, on a
// fresh script context; the test thread is the UI thread, owning the
// default main context.
class ChannelFixture : public ::testing::Test {
 protected:
  void Open(std::size_t limit) {
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
    platform::InitializeSingleThreaded();
    context_ = jsc_context_new();
    channel_.emplace(PageChannel::Receiver{[](std::string_view secret) { return secret == kSecret; },
                                           [this](ScriptBridge::Message message, ScriptBridge::Reply reply) {
                                             delivered_.push_back({std::move(message), std::move(reply)});
                                           }},
                     limit);
  }
  void TearDown() override {
    delivered_.clear();
    channel_.reset();
    // Replies let go of elsewhere are released here.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_object_unref(context_);
    platform::Uninitialize();
    g_main_context_release(g_main_context_default());
  }

  JSCContext* context_ = nullptr;
  std::optional<PageChannel> channel_;
  std::vector<Delivered> delivered_;
};

class PageChannelTest : public ChannelFixture {
 protected:
  void SetUp() override { Open(kLimit); }

  // Posts the value of `script` as the glue would; whether the channel took
  // it as its own.
  bool Post(std::string const& script) {
    JSCValue* value = jsc_context_evaluate(context_, script.c_str(), -1);
    EXPECT_EQ(jsc_context_get_exception(context_), nullptr) << script;
    bool taken = channel_->Receive(value, std::make_unique<RecordingReply>(log_));
    g_object_unref(value);
    return taken;
  }

  // The one message handed on since the last call, if any.
  std::optional<Delivered> TakeDelivered() {
    if (delivered_.empty()) return std::nullopt;
    EXPECT_EQ(delivered_.size(), 1u);
    Delivered last = std::move(delivered_.back());
    delivered_.clear();
    return last;
  }

  json LastAnswer() { return log_.answers.empty() ? json("(none)") : log_.answers.back(); }

  Log log_;
};

// A message as the glue sends it, and what is handed on; nullopt for a
// message that is dropped.
struct Expected {
  std::string kind;
  std::string module, method, text;
  json args;
  bool oversize = false;
};
struct MessageCase {
  char const* name;
  std::string script;
  std::optional<Expected> expected;
};

TEST_F(PageChannelTest, TakesEachKindInEachEncodingAndDropsWhatIsNotTheGlues) {
  std::string const over_limit(kLimit + 1, 'a');
  MessageCase const cases[] = {
      // The short form: one JSON text.
      {"short call", R"(JSON.stringify(['S', 'call', 'M', 'm', [1, 'a', true, null, {k: [2.5]}]]))",
       Expected{"call", "M", "m", "", json::parse(R"([1, "a", true, null, {"k": [2.5]}])")}},
      {"short init", "JSON.stringify(['S', 'init', 'M'])", Expected{"init", "M"}},
      {"short console", "JSON.stringify(['S', 'console', 'hello \u2713'])", Expected{"console", "", "", "hello \u2713"}},
      {"short error", "JSON.stringify(['S', 'error', 'Uncaught x'])", Expected{"error", "", "", "Uncaught x"}},
      {"short fatal", "JSON.stringify(['S', 'fatal', 'no start'])", Expected{"fatal", "", "", "no start"}},
      {"short close", "JSON.stringify(['S', 'close'])", Expected{"close"}},
      // The array form: plain values one by one, or the arguments' JSON text.
      {"array call, plain values", "['S', 'call', 'M', 'm', [1, 2.5, 'x\u00e9', false, null, undefined, 2 ** 53]]",
       Expected{"call", "M", "m", "", json::array({1, 2.5, "x\u00e9", false, nullptr, nullptr, 9007199254740992.0})}},
      {"array call, JSON text", R"(['S', 'call', 'M', 'm', '[{"a": 1}, [true]]'])",
       Expected{"call", "M", "m", "", json::parse(R"([{"a": 1}, [true]])")}},
      {"array call, an object among plain values", "['S', 'call', 'M', 'm', [1, {}]]",
       Expected{"call", "M", "m", "", json()}},
      {"array init", "['S', 'init', 'M']", Expected{"init", "M"}},
      {"array console", "['S', 'console', 'long line']", Expected{"console", "", "", "long line"}},
      {"array close", "['S', 'close']", Expected{"close"}},
      // Another secret, or none: nothing is handed on.
      {"short, wrong secret", "JSON.stringify(['T', 'call', 'M', 'm', []])", std::nullopt},
      {"array, wrong secret", "['T', 'console', 'x']", std::nullopt},
      {"array, no secret", "[1, 'console', 'x']", std::nullopt},
      // Over the limit: refused without the text taken.
      {"string argument over the limit", "['S', 'call', 'M', 'm', ['a'.repeat(" + std::to_string(kLimit + 1) + ")]]",
       Expected{"call", "M", "m", "", json(), true}},
      {"strings over the limit together", "['S', 'call', 'M', 'm', ['a'.repeat(600), 'b'.repeat(600)]]",
       Expected{"call", "M", "m", "", json(), true}},
      {"under the limit in units, over it in bytes", "['S', 'call', 'M', 'm', ['\u00e9'.repeat(600)]]",
       Expected{"call", "M", "m", "", json(), true}},
      {"JSON text over the limit", "['S', 'call', 'M', 'm', JSON.stringify(['" + over_limit + "'])]",
       Expected{"call", "M", "m", "", json(), true}},
      {"short form longer than a short message", "JSON.stringify(['S', 'console', 'a'.repeat(17000)])", std::nullopt},
      // A lone surrogate half escaped in JSON text: not the glue's, which
      // sends U+FFFD in its place.
      {"short, lone surrogate", R"('["S", "call", "M", "m", ["a\\ud800b"]]')", std::nullopt},
      // Cut short.
      {"short, truncated", R"('["S", "call", "M", "m", [1, ')", std::nullopt},
      {"short, secret only", R"('["S"]')", std::nullopt},
      {"array, no arguments", "['S', 'call', 'M', 'm']", Expected{"call", "M", "m", "", json()}},
  };
  for (MessageCase const& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(Post(row.script));
    std::optional<Delivered> got = TakeDelivered();
    ASSERT_EQ(got.has_value(), row.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->message.secret, kSecret);
    EXPECT_EQ(got->message.kind, row.expected->kind);
    EXPECT_EQ(got->message.module, row.expected->module);
    EXPECT_EQ(got->message.method, row.expected->method);
    EXPECT_EQ(got->message.text, row.expected->text);
    EXPECT_EQ(got->message.args, row.expected->args);
    EXPECT_EQ(got->message.oversize, row.expected->oversize);
  }
  // Neither a string nor an array: left to WebKit.
  EXPECT_FALSE(Post("5"));
  EXPECT_FALSE(Post("({})"));
  // No dropped message was answered.
  EXPECT_TRUE(log_.answers.empty());
}

TEST_F(PageChannelTest, LongArgumentsComeAheadInParts) {
  json const stored = json::parse(R"("3;null")");
  // The arguments' JSON text in two parts, then the call naming the transfer.
  ASSERT_TRUE(Post(R"(['S', 'part', 1, '["ab', 4])"));
  EXPECT_EQ(LastAnswer(), stored);
  ASSERT_TRUE(Post(R"(['S', 'part', 1, 'c\u00e9"]', 0])"));
  EXPECT_EQ(LastAnswer(), stored);
  ASSERT_TRUE(Post("['S', 'call', 'M', 'm', 1]"));
  std::optional<Delivered> got = TakeDelivered();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->message.args, json::array({"abc\u00e9"}));

  // A plain string among others, staged at its position.
  ASSERT_TRUE(Post("['S', 'part', 2, 'hello', 5]"));
  ASSERT_TRUE(Post("['S', 'call', 'M', 'm', ['x', 2, 3], [1]]"));
  got = TakeDelivered();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->message.args, json::array({"x", "hello", 3}));
  // Taken once: a second call naming it has no arguments.
  ASSERT_TRUE(Post("['S', 'call', 'M', 'm', ['x', 2], [1]]"));
  got = TakeDelivered();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->message.args, json());
  EXPECT_FALSE(got->message.oversize);
}

TEST_F(PageChannelTest, RefusesPartsOverTheLimitCutShortOrUnheard) {
  json const refused = json(std::string("2;") + ScriptBridge::OversizeRejection().dump());
  struct Case {
    char const* name;
    std::vector<std::string> parts;
    json last_answer;
    std::string call;
    json args;
    bool oversize;
  } const cases[] = {
      {"over the limit together",
       {"['S', 'part', 3, 'a'.repeat(600), 1200]", "['S', 'part', 3, 'a'.repeat(600), 0]"},
       refused,
       "['S', 'call', 'M', 'm', 3]",
       json(),
       true},
      {"one piece over the limit", {"['S', 'part', 4, 'a'.repeat(1001), 1001]"}, refused,
       "['S', 'call', 'M', 'm', ['x', 4], [1]]", json(), true},
      {"a part without its text", {"['S', 'part', 5]"}, refused, "['S', 'call', 'M', 'm', 5]", json(), false},
      {"a part without a transfer", {"['S', 'part', 0, 'abc', 3]"}, refused, "['S', 'call', 'M', 'm', ['x']]",
       json::array({"x"}), false},
      {"a part of another secret", {"['T', 'part', 6, '[1]', 3]"}, json("(none)"), "['S', 'call', 'M', 'm', 6]",
       json(), false},
      {"a call naming a transfer never sent", {}, json("(none)"), "['S', 'call', 'M', 'm', ['x', 7], [1]]", json(),
       false},
      {"a staged position outside the arguments", {"['S', 'part', 8, 'abc', 3]"}, json::parse(R"("3;null")"),
       "['S', 'call', 'M', 'm', ['x'], [5]]", json(), false},
  };
  for (Case const& row : cases) {
    SCOPED_TRACE(row.name);
    log_.answers.clear();
    for (std::string const& part : row.parts) ASSERT_TRUE(Post(part));
    EXPECT_EQ(LastAnswer(), row.last_answer);
    EXPECT_FALSE(TakeDelivered());
    ASSERT_TRUE(Post(row.call));
    std::optional<Delivered> got = TakeDelivered();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->message.args, row.args);
    EXPECT_EQ(got->message.oversize, row.oversize);
  }
}

TEST_F(PageChannelTest, AnswersInTheShortOrTheLongFormAndInPieces) {
  std::size_t const piece = TextTransfers::kPieceBytes;
  std::string const long_text(PageChannel::kShortMessageUnits + 1, 'x');
  struct Case {
    char const* name;
    bool resolved;
    json value;
    json answer;
  } const cases[] = {
      {"a string, as it is", true, "abc \u2713", "1;abc \u2713"},
      {"an object, as JSON text with its keys in order", true, json{{"b", 1}, {"a", "\u00e9"}},
       "3;{\"a\":\"\u00e9\",\"b\":1}"},
      {"null", true, nullptr, "3;null"},
      {"a rejection", false, json{{"code", "EUNSPECIFIED"}, {"message", "no"}, {"userInfo", nullptr}},
       "2;{\"code\":\"EUNSPECIFIED\",\"message\":\"no\",\"userInfo\":null}"},
      {"a string too long for one string", true, long_text, json::array({true, long_text, false, 0})},
      {"a JSON text too long for one string", false, json::array({long_text}),
       json::array({false, "[\"" + long_text + "\"]", true, 0})},
  };
  for (Case const& row : cases) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Post("JSON.stringify(['S', 'call', 'M', 'm', []])"));
    std::optional<Delivered> got = TakeDelivered();
    ASSERT_TRUE(got);
    got->reply(row.resolved, row.value);
    EXPECT_EQ(LastAnswer(), row.answer);
  }

  // Longer than a piece: the first piece and the number of the rest, which
  // the page fetches; the cut falls before a character, not inside it.
  std::string const text = std::string(piece - 1, 'a') + "\u00e9" + "tail";
  ASSERT_TRUE(Post("JSON.stringify(['S', 'call', 'M', 'm', []])"));
  std::optional<Delivered> got = TakeDelivered();
  ASSERT_TRUE(got);
  got->reply(true, text);
  json first = LastAnswer();
  ASSERT_TRUE(first.is_array());
  EXPECT_EQ(first[0], true);
  EXPECT_EQ(first[1], std::string(piece - 1, 'a'));
  EXPECT_EQ(first[2], false);
  ASSERT_TRUE(first[3].is_number_unsigned());
  std::string const more = "['S', 'more', " + first[3].dump() + "]";
  ASSERT_TRUE(Post(more));
  EXPECT_EQ(LastAnswer(), "1;\u00e9tail");
  ASSERT_TRUE(Post(more));
  EXPECT_EQ(LastAnswer(),
            "2;{\"code\":\"EUNSPECIFIED\",\"message\":\"The rest of the answer is no longer there\",\"userInfo\":null}");
  // Another secret asks for nothing.
  std::size_t answers = log_.answers.size();
  ASSERT_TRUE(Post("['T', 'more', 1]"));
  EXPECT_EQ(log_.answers.size(), answers);
}

TEST_F(PageChannelTest, ANewDocumentForgetsWhatTheLastLeft) {
  ASSERT_TRUE(Post("['S', 'part', 1, '[1]', 3]"));
  channel_->PageChanged();
  ASSERT_TRUE(Post("['S', 'call', 'M', 'm', 1]"));
  std::optional<Delivered> got = TakeDelivered();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->message.args, json());
}

// A module may let go of its promise, and the reply with it, on its own
// thread; the reply belongs to the UI thread and goes there.
TEST_F(PageChannelTest, AReplyLetGoOfElsewhereIsReleasedOnTheUiThread) {
  ASSERT_TRUE(Post("JSON.stringify(['S', 'call', 'M', 'm', []])"));
  std::optional<Delivered> got = TakeDelivered();
  ASSERT_TRUE(got);
  std::thread([reply = std::move(got->reply)]() mutable { reply = nullptr; }).join();
  EXPECT_EQ(log_.released, 0);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(log_.released, 1);
  EXPECT_EQ(log_.released_on, std::this_thread::get_id());
  EXPECT_TRUE(log_.answers.empty());
}

// Answered on another thread, a reply would race the script engine: the
// check stops it there.
TEST_F(PageChannelTest, AnAnswerOffTheUiThreadStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(Post("JSON.stringify(['S', 'call', 'M', 'm', []])"));
  std::optional<Delivered> got = TakeDelivered();
  ASSERT_TRUE(got);
  EXPECT_DEATH(std::thread([&] { got->reply(true, nullptr); }).join(), "runs on the UI thread only");
  EXPECT_DEATH(std::thread([&] { channel_->PageChanged(); }).join(), "PageChanged.* runs on the UI thread only");
}

// The page's own glue (bridge.js) against the channel, in one bare script
// context: the glue's postMessage reaches Receive(), each answer resolves
// the glue's promise. What the glue sends is what the channel takes, in
// whichever encoding the glue chooses.
constexpr char kGluePrelude[] = R"(
  var window = globalThis;
  globalThis.console ??= {};
  globalThis.webkit = {messageHandlers: {tavrone: {
    postMessage: (message) => new Promise((resolve) => __post(message, resolve)),
  }}};
  globalThis.document = {addEventListener() {}, getElementById() { return null; }};
  globalThis.addEventListener = () => {};
  globalThis.HTMLScriptElement = function () {};
  globalThis.XMLHttpRequest = function () {};
  XMLHttpRequest.prototype.open = XMLHttpRequest.prototype.send = function () {};
  Object.defineProperty(XMLHttpRequest.prototype, 'responseText', {get() { return ''; }});
  Object.defineProperty(XMLHttpRequest.prototype, 'status', {get() { return 0; }});
  globalThis.out = [];
  globalThis.record = (promise) => promise.then((value) => out.push(['resolved', value]),
                                                (error) => out.push(['rejected', error.message, error.code ?? null]));
)";

// Resolves the glue's promise with the answer.
class GlueReply final : public PageReply {
 public:
  explicit GlueReply(JSCValue* resolve) : resolve_(JSC_VALUE(g_object_ref(resolve))) {}
  ~GlueReply() override { g_object_unref(resolve_); }
  void Return(JSCValue* answer) override {
    g_object_unref(jsc_value_function_call(resolve_, JSC_TYPE_VALUE, answer, G_TYPE_NONE));
  }

 private:
  JSCValue* resolve_;
};

class GlueTest : public ChannelFixture {
 protected:
  void SetUp() override {
    Open(ScriptBridge::kMaxMessageBytes);
    JSCValue* post = jsc_value_new_function(
        context_, "__post", G_CALLBACK(+[](JSCValue* message, JSCValue* resolve, gpointer data) {
          static_cast<GlueTest*>(data)->channel_->Receive(message, std::make_unique<GlueReply>(resolve));
        }),
        this, nullptr, G_TYPE_NONE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    jsc_context_set_value(context_, "__post", post);
    g_object_unref(post);
    Run(kGluePrelude);

    gchar* glue = nullptr;
    ASSERT_TRUE(g_file_get_contents(TAVRONE_BRIDGE_SCRIPT, &glue, nullptr, nullptr));
    std::string script = glue;
    g_free(glue);
    json config = channel_->GlueSettings();
    config["modules"] = json{{"M", {"echo"}}};
    config["componentName"] = "test";
    config["secret"] = kSecret;
    config["bundleId"] = "bundle";
    std::string const placeholder = "__TAVRONE_CONFIG__";
    script.replace(script.find(placeholder), placeholder.size(), config.dump());
    Run(script);
  }

  void Run(std::string const& script) {
    g_object_unref(jsc_context_evaluate(context_, script.c_str(), -1));
    JSCException* exception = jsc_context_get_exception(context_);
    ASSERT_EQ(exception, nullptr) << jsc_exception_report(exception);
  }
  json Evaluate(std::string const& script) {
    JSCValue* value = jsc_context_evaluate(context_, ("JSON.stringify(" + script + ")").c_str(), -1);
    gchar* text = jsc_value_to_string(value);
    json parsed = json::parse(text);
    g_free(text);
    g_object_unref(value);
    return parsed;
  }
  // The calls handed on since the last time, without the modules' "init".
  std::vector<Delivered> TakeCalls() {
    std::vector<Delivered> calls;
    for (Delivered& one : delivered_) {
      if (one.message.kind != "init") calls.push_back(std::move(one));
    }
    delivered_.clear();
    return calls;
  }
};

TEST_F(GlueTest, WhatTheGlueSendsTheChannelTakesAndTheAnswersComeBack) {
  std::size_t const piece = TextTransfers::kPieceBytes;
  std::string const long_text(piece + 5, 'x');
  struct Case {
    char const* name;
    std::string call;
    json args;
    bool resolved;
    json answer;
    json outcome;
  } const cases[] = {
      // A lone surrogate half becomes U+FFFD, in the short form and in JSON.
      {"plain values, short", "M.echo('a\\ud800b', 1, 2.5, true, null)",
       json::array({"a\ufffdb", 1, 2.5, true, nullptr}), true, "back", json::array({"resolved", "back"})},
      {"an object, as JSON text", "M.echo({k: 'x\\udc00', n: [1]})", json::parse(R"([{"k": "x\ufffd", "n": [1]}])"),
       false, json{{"code", "E_NO"}, {"message", "no"}, {"userInfo", nullptr}},
       json::array({"rejected", "no", "E_NO"})},
      {"a string longer than a short message", "M.echo('\u00e9'.repeat(20000))",
       json::array({[] {
         std::string text;
         for (int i = 0; i < 20000; ++i) text += "\u00e9";
         return text;
       }()}),
       true, json{{"b", 1}, {"a", nullptr}}, json::array({"resolved", json{{"a", nullptr}, {"b", 1}}})},
      {"a string longer than a piece, in parts", "M.echo(1, 'x'.repeat(" + std::to_string(piece + 5) + "))",
       json::array({1, long_text}), true, long_text + long_text,
       json::array({"resolved", long_text + long_text})},
  };
  for (Case const& row : cases) {
    SCOPED_TRACE(row.name);
    Run("out.length = 0; { const M = __turboModuleProxy('M'); record(" + row.call + "); }");
    std::vector<Delivered> calls = TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message.kind, "call");
    EXPECT_EQ(calls[0].message.module, "M");
    EXPECT_EQ(calls[0].message.method, "echo");
    EXPECT_FALSE(calls[0].message.oversize);
    EXPECT_EQ(calls[0].message.args, row.args);
    calls[0].reply(row.resolved, row.answer);
    EXPECT_EQ(Evaluate("out"), json::array({row.outcome}));
  }

  // The other kinds.
  Run("console.log('hello %s', 'world'); window.close();");
  std::vector<Delivered> told = TakeCalls();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].message.kind, "console");
  EXPECT_EQ(told[0].message.text, "hello world");
  EXPECT_EQ(told[1].message.kind, "close");
}

TEST(PageChannelSettings, TellTheGlueTheLimitsAndTheEventArguments) {
  PageChannel channel({[](std::string_view) { return false; }, [](ScriptBridge::Message, ScriptBridge::Reply) {}});
  json settings = channel.GlueSettings();
  EXPECT_EQ(settings["limit"], ScriptBridge::kMaxMessageBytes);
  EXPECT_EQ(settings["piece"], TextTransfers::kPieceBytes);
  EXPECT_EQ(settings["short"], PageChannel::kShortMessageUnits);
  EXPECT_EQ(settings["oversize"], ScriptBridge::OversizeRejection());
  // Text that is not UTF-8 is replaced rather than thrown over.
  EXPECT_EQ(PageChannel::EventArguments(json::array({"a", json{{"url", std::string("x\xff")}}})),
            "[\"a\",{\"url\":\"x\xef\xbf\xbd\"}]");
}

}  // namespace
