// The main instance's activation handler against the real deep-link bridge.
// The bridge is process-wide, so the steps run in order in one test.
#include "host/activation_handler.h"

#include <gtest/gtest.h>

#include "modules/protocol/tav_protocol.h"
#include "tests/support/recording_writer.h"

namespace {

using platform::app_lifecycle::AppActivationArguments;
using platform::app_lifecycle::ExtendedActivationKind;
using platform::foundation::Uri;
using tavrone::HandleActivation;
using tavrone::testing::CallRecorder;
using tavrone::testing::RecordingContext;

// Data that is not a protocol activation's.
struct OtherData final : platform::Implements<platform::IInspectable> {};

nlohmann::json Ready() {
  CallRecorder call;
  tavrone::TavProtocol().ready(
      tavrone::ReactPromise<tavrone::JSValue>(call.writer, call.resolve, call.reject));
  EXPECT_EQ(call.resolved, 1);
  return call.Result();
}

TEST(HandleActivationTest, OnlyProtocolActivationsReachTheBridge) {
  // Before the script's module exists: only the protocol URL is kept.
  // Only a delivered link says so: the window comes forward for nothing else.
  EXPECT_TRUE(HandleActivation(AppActivationArguments::ForProtocol(Uri(u"tavrone://x/y?q=ü"))));
  EXPECT_FALSE(HandleActivation(AppActivationArguments::ForLaunch()));
  EXPECT_FALSE(HandleActivation(AppActivationArguments::ForFile(u"/tmp/picture.png")));
  EXPECT_FALSE(HandleActivation(AppActivationArguments::ForProtocol(Uri(u"https://example.com/"))));
  // Unreadable protocol activations are dropped without an error escaping.
  EXPECT_FALSE(
      HandleActivation(AppActivationArguments::Make(ExtendedActivationKind::Protocol, nullptr)));
  EXPECT_FALSE(HandleActivation(
      AppActivationArguments::Make(ExtendedActivationKind::Protocol, platform::make<OtherData>())));
  EXPECT_FALSE(HandleActivation(AppActivationArguments()));
  EXPECT_EQ(Ready(), "tavrone://x/y?q=%C3%BC");
  EXPECT_EQ(Ready(), nullptr);

  // Once the module is initialised, a protocol URL is emitted at once.
  auto context = platform::make<RecordingContext>();
  tavrone::TavProtocol().Initialize(platform::react::ReactContext(context));
  EXPECT_FALSE(HandleActivation(AppActivationArguments::ForLaunch()));
  EXPECT_TRUE(HandleActivation(AppActivationArguments::ForProtocol(Uri(u"tavrone://later"))));
  auto events = context->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], nlohmann::json::parse(
                           R"(["RCTDeviceEventEmitter", "url", {"url": "tavrone://later"}])"));
  EXPECT_EQ(Ready(), nullptr);
}

}  // namespace
