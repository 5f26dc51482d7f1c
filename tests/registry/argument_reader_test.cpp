// Reading a script call's arguments: every conversion, and missing, extra and
// skipped items, driven through real method delegates and a JSON reader.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "modules/registry/module_provider.h"
#include "platform/core/text.h"
#include "tests/support/recording_writer.h"

namespace tavrone {
namespace {

using namespace platform::react;
using nlohmann::json;

// Each method resolves with the array of the arguments it received.
struct Probe {
  // Filled in when the provider is invoked on a builder. The names given here are the ones the
  // tests look methods up by.
  template <class Members>
  static void DeclareMembers(Members& members) {
    members.Method(u"text", &Probe::text);
    members.Method(u"pair", &Probe::pair);
    members.Method(u"number", &Probe::number);
    members.Method(u"none", &Probe::none);
  }
  void text(std::string a, ReactPromise<JSValue> p) noexcept { p.Resolve(JSValue::Array{a}); }
  // Resolves without a value, so the tests read what arrived from last_pair.
  void pair(std::string a, std::string b, ReactPromise<void> p) noexcept {
    last_pair = {a, b};
    p.Resolve();
  }
  void number(double a, ReactPromise<JSValue> p) noexcept { p.Resolve(JSValue::Array{a}); }
  void none(ReactPromise<JSValue> p) noexcept { p.Resolve(nullptr); }

  std::pair<std::string, std::string> last_pair;
};

// Takes the builder's place and keeps each method delegate by its UTF-8 name, so a test can invoke
// one directly. Initializers are ignored, as Probe needs no context.
class MethodTable final : public platform::Implements<IReactModuleBuilder> {
 public:
  void AddInitializer(InitializerDelegate const&) override {}
  void AddJsiInitializer(JsiInitializerDelegate const&) override {}
  void AddMethod(std::u16string_view name, MethodReturnType, MethodDelegate const& method) override {
    methods[platform::Utf16ToUtf8(name)] = method;
  }
  std::map<std::string, MethodDelegate> methods;
};

// Counts the reader calls that the rules of reading depend on.
class CountingReader final : public platform::Implements<IJSValueReader> {
 public:
  explicit CountingReader(json value) : inner_(platform::make<JsonValueReader>(std::move(value))) {}
  JSValueType ValueType() override { return inner_->ValueType(); }
  bool GetNextObjectProperty(std::u16string& name) override {
    // Counts every request, including the one that finds no more properties, so even an empty
    // object leaves a trace when it is walked.
    ++object_steps;
    return inner_->GetNextObjectProperty(name);
  }
  bool GetNextArrayItem() override {
    // Tested before the step is made, so the call that discovers the end is not counted, only
    // calls that follow it.
    if (array_ended) ++calls_after_end;
    bool more = inner_->GetNextArrayItem();
    if (!more && depth_zero()) array_ended = true;
    return more;
  }
  std::u16string GetString() override { return inner_->GetString(); }
  bool GetBoolean() override { return inner_->GetBoolean(); }
  std::int64_t GetInt64() override { return inner_->GetInt64(); }
  double GetDouble() override { return inner_->GetDouble(); }

  int object_steps = 0;
  int calls_after_end = 0;
  bool array_ended = false;

 private:
  bool depth_zero() { return inner_->ValueType() == JSValueType::Array; }
  platform::com_ptr<JsonValueReader> inner_;
};

class ArgumentReading : public ::testing::Test {
 protected:
  // Runs anew for each test, which gives every test a fresh table and a fresh Probe. EXPECT is
  // used because a constructor cannot use the ASSERT macros.
  ArgumentReading() {
    platform::com_ptr<platform::IInspectable> module;
    EXPECT_EQ(MakeModuleProvider<Probe>()->Invoke(IReactModuleBuilderPtr(table_), module),
              platform::status::ok);
    // Keeps the module object alive; probe_ and the delegates in the table depend on it.
    module_ = module;
    // GetPtr gives an untyped pointer, so the cast has to name the same type the provider was made
    // for.
    probe_ = static_cast<Probe*>(module.as<IReactNonAbiValue>()->GetPtr());
  }

  // For tests that need only the result. Those that look at the counters afterwards make the
  // reader themselves and use CallWith.
  json Call(std::string const& method, json args) {
    auto reader = platform::make<CountingReader>(std::move(args));
    return CallWith(method, reader);
  }
  json CallWith(std::string const& method, platform::com_ptr<CountingReader> reader) {
    testing::CallRecorder call;
    EXPECT_EQ(table_->methods.at(method)->Invoke(IJSValueReaderPtr(reader),
                                                 IJSValueWriterPtr(call.writer), call.resolve,
                                                 call.reject),
              platform::status::ok);
    // Exactly once: a method that never answers fails here, and so does one that answers twice.
    EXPECT_EQ(call.resolved, 1);
    return call.Result();
  }

  platform::com_ptr<MethodTable> table_ = platform::make<MethodTable>();
  platform::com_ptr<platform::IInspectable> module_;
  Probe* probe_ = nullptr;
};

TEST_F(ArgumentReading, StringArgumentByKind) {
  struct Row {
    json item;
    // Fractions are rounded to six decimals and then lose their trailing zeros: 1.23456789 gives
    // "1.234568" and 2.0 gives "2". A tiny negative number rounds to zero but keeps its sign,
    // "-0". Null, objects and arrays give the empty string.
    std::string expected;
  } const rows[] = {
      {"theme", "theme"},
      {"Grüße 😀", "Grüße 😀"},
      {true, "true"},
      {false, "false"},
      {42, "42"},
      {-7, "-7"},
      {json(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808"},
      {1.5, "1.5"},
      {2.0, "2"},
      {5.0, "5"},
      {0.25, "0.25"},
      {-3.0, "-3"},
      {100.0, "100"},
      {0.0000001, "0"},
      {-0.0000001, "-0"},
      {1.23456789, "1.234568"},
      {nullptr, ""},
      {json::object({{"a", 1}}), ""},
      {json::array({1, 2}), ""},
  };
  for (Row const& row : rows) {
    EXPECT_EQ(Call("text", json::array({row.item})), json::array({row.expected}))
        << "item " << row.item.dump();
  }
}

TEST_F(ArgumentReading, DoubleArgumentByKind) {
  struct Row {
    json item;
    // Text must be a number up to its very end: leading white space is skipped, but "0.5 " and
    // "0.5x" give 0. Exponents and hexadecimal are read, so "0x10" is 16. An array is not
    // unwrapped: [3] gives 0.
    double expected;
  } const rows[] = {
      {"0.5", 0.5},
      {" 0.5", 0.5},
      {"\t\n0.5", 0.5},
      {"0.5x", 0.0},
      {"0.5 ", 0.0},
      {"", 0.0},
      {"abc", 0.0},
      {"1e3", 1000.0},
      {"-2.5", -2.5},
      {"0x10", 16.0},
      {true, 1.0},
      {false, 0.0},
      {800, 800.0},
      {-5, -5.0},
      {2.5, 2.5},
      {nullptr, 0.0},
      {json::object({{"a", 1}}), 0.0},
      {json::array({3}), 0.0},
  };
  for (Row const& row : rows) {
    json result = Call("number", json::array({row.item}));
    EXPECT_DOUBLE_EQ(result.at(0).get<double>(), row.expected) << "item " << row.item.dump();
  }
  // Kept out of the table because NaN equals nothing, not even itself, and needs a check of its
  // own.
  EXPECT_TRUE(std::isinf(Call("number", json::array({"inf"})).at(0).get<double>()));
  EXPECT_TRUE(std::isnan(Call("number", json::array({"nan"})).at(0).get<double>()));
}

TEST_F(ArgumentReading, MissingArgumentsTakeDefaultsAndReadingStops) {
  auto reader = platform::make<CountingReader>(json::array({"key"}));
  CallWith("pair", reader);
  EXPECT_EQ(probe_->last_pair, (std::pair<std::string, std::string>{"key", ""}));
  // The second parameter meets the end of the array. Asking for another item after that, for
  // instance to skip extras, would count here.
  EXPECT_EQ(reader->calls_after_end, 0);

  EXPECT_EQ(Call("number", json::array()), json::array({0.0}));
  // The call before left "key" in last_pair, so empty strings show that both defaults were really
  // passed.
  CallWith("pair", platform::make<CountingReader>(json::array()));
  EXPECT_EQ(probe_->last_pair, (std::pair<std::string, std::string>{"", ""}));
}

TEST_F(ArgumentReading, ExtraArgumentsAreReadWholeAndDropped) {
  // Two items more than pair takes, both nested, so skipping them means walking their contents and
  // not just stepping over one value.
  auto reader = platform::make<CountingReader>(
      json::array({"k", "v", json::object({{"deep", json::array({1, json::object({{"x", 2}})})}}),
                   json::array({json::array({4})})}));
  CallWith("pair", reader);
  EXPECT_EQ(probe_->last_pair, (std::pair<std::string, std::string>{"k", "v"}));
  // The reader was taken to the end of the list, although both parameters were filled after two
  // items.
  EXPECT_TRUE(reader->array_ended);
  EXPECT_GT(reader->object_steps, 0) << "the object item was not walked";

  // A method without arguments skips whatever it is given.
  EXPECT_EQ(Call("none", json::array({1, "two", json::object({{"three", 3}})})), nullptr);
}

TEST_F(ArgumentReading, ObjectItemIsSkippedWholeBeforeTheNextArgument) {
  // The object stands where the first string is expected, so that argument becomes "". If it were
  // left half read, the second argument would come from inside it instead of being "second".
  auto reader = platform::make<CountingReader>(
      json::array({json::object({{"a", json::array({1, 2})}, {"b", "x"}}), "second"}));
  CallWith("pair", reader);
  EXPECT_EQ(probe_->last_pair, (std::pair<std::string, std::string>{"", "second"}));
  EXPECT_GT(reader->object_steps, 0);
}

TEST_F(ArgumentReading, ANonArrayContainerGivesEveryDefault) {
  // Here the argument list itself has the wrong kind. A lone "k" is not taken as the first
  // argument, nor is the key "0" of an object taken as a position.
  for (json container : {json(nullptr), json("k"), json(5), json::object({{"0", "k"}})}) {
    CallWith("pair", platform::make<CountingReader>(container));
    EXPECT_EQ(probe_->last_pair, (std::pair<std::string, std::string>{"", ""}))
        << container.dump();
    EXPECT_EQ(Call("number", container), json::array({0.0}));
  }
}

TEST(FormatDoubleArgument, TrimsZerosThenTheFullStop) {
  // 10.000000 loses its zeros up to the full stop and then the full stop, so the zero that belongs
  // to 10 stays.
  EXPECT_EQ(FormatDoubleArgument(10.0), "10");
  EXPECT_EQ(FormatDoubleArgument(0.0), "0");
  EXPECT_EQ(FormatDoubleArgument(-0.0), "-0");
  EXPECT_EQ(FormatDoubleArgument(3.5), "3.5");
  // Large values are written out in full, without an exponent.
  EXPECT_EQ(FormatDoubleArgument(1e20), "100000000000000000000");
}

}  // namespace
}  // namespace tavrone
