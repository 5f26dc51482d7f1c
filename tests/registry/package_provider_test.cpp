// The package operation and the module providers, seen from a recording
// package builder and module builder.
#include <gtest/gtest.h>

#include "modules/image_picker/tav_image_picker.h"
#include "modules/registry/module_registration.h"
#include "modules/registry/package_provider.h"
#include "modules/store/tav_store.h"
#include "platform/core/text.h"
#include "tests/support/recording_writer.h"

namespace tavrone {
namespace {

using namespace platform::react;
using platform::com_ptr;

class RecordingModuleBuilder final : public platform::Implements<IReactModuleBuilder> {
 public:
  void AddInitializer(InitializerDelegate const&) override { calls.push_back("AddInitializer"); }
  void AddJsiInitializer(JsiInitializerDelegate const&) override {
    calls.push_back("AddJsiInitializer");
  }
  void AddMethod(std::u16string_view name, MethodReturnType type, MethodDelegate const&) override {
    calls.push_back("AddMethod:" + platform::Utf16ToUtf8(name) + ":" +
                    std::to_string(static_cast<int>(type)));
    if (fail_on_method) platform::ThrowStatus(platform::status::invalid_argument);
  }
  std::vector<std::string> calls;
  bool fail_on_method = false;
};

class RecordingPackageBuilder final : public platform::Implements<IReactPackageBuilder> {
 public:
  void AddTurboModule(std::u16string_view name, ReactModuleProvider const& provider) override {
    if (fail_at == static_cast<int>(modules.size())) platform::ThrowStatus(platform::status::fail);
    modules.emplace_back(platform::Utf16ToUtf8(name), provider);
  }
  std::vector<std::pair<std::string, ReactModuleProvider>> modules;
  int fail_at = -1;
};

std::vector<std::string> BuilderCallsFor(ReactModuleProvider const& provider,
                                         com_ptr<platform::IInspectable>* module = nullptr) {
  auto builder = platform::make<RecordingModuleBuilder>();
  com_ptr<platform::IInspectable> result;
  EXPECT_EQ(provider->Invoke(IReactModuleBuilderPtr(builder), result), platform::status::ok);
  EXPECT_TRUE(result.try_as<IReactNonAbiValue>());
  if (module) *module = result;
  return builder->calls;
}

TEST(PackageProvider, AddsTheThreeModulesInListOrder) {
  auto provider = platform::make<CompReactPackageProvider>();
  auto builder = platform::make<RecordingPackageBuilder>();
  ASSERT_EQ(provider->CreatePackage(builder), platform::status::ok);

  ASSERT_EQ(builder->modules.size(), 3u);
  EXPECT_EQ(builder->modules[0].first, "TavProtocol");
  EXPECT_EQ(builder->modules[1].first, "TavImagePicker");
  EXPECT_EQ(builder->modules[2].first, "TavStore");

  using Calls = std::vector<std::string>;
  EXPECT_EQ(BuilderCallsFor(builder->modules[0].second),
            (Calls{"AddMethod:ready:3", "AddInitializer"}));
  EXPECT_EQ(BuilderCallsFor(builder->modules[1].second),
            (Calls{"AddMethod:pick:3", "AddMethod:pickImages:3", "AddInitializer"}));
  EXPECT_EQ(BuilderCallsFor(builder->modules[2].second),
            (Calls{"AddMethod:getItem:3", "AddMethod:setItem:3", "AddMethod:removeItem:3"}));
}

TEST(PackageProvider, EachCallAddsAllModulesAgainWithNewProviders) {
  auto provider = platform::make<CompReactPackageProvider>();
  auto first = platform::make<RecordingPackageBuilder>();
  auto second = platform::make<RecordingPackageBuilder>();
  ASSERT_EQ(provider->CreatePackage(first), platform::status::ok);
  ASSERT_EQ(provider->CreatePackage(second), platform::status::ok);
  ASSERT_EQ(second->modules.size(), 3u);
  EXPECT_NE(first->modules[0].second.get(), second->modules[0].second.get());
}

TEST(PackageProvider, BuilderFailureStopsAndBecomesTheStatus) {
  auto provider = platform::make<CompReactPackageProvider>();
  auto builder = platform::make<RecordingPackageBuilder>();
  builder->fail_at = 1;
  EXPECT_EQ(provider->CreatePackage(builder), platform::status::fail);
  EXPECT_EQ(builder->modules.size(), 1u);
}

TEST(ModuleProvider, EachInvocationMakesANewInstance) {
  ReactModuleProvider provider = MakeModuleProvider<TavImagePicker>();
  com_ptr<platform::IInspectable> a, b;
  BuilderCallsFor(provider, &a);
  BuilderCallsFor(provider, &b);
  EXPECT_NE(a.as<IReactNonAbiValue>()->GetPtr(), b.as<IReactNonAbiValue>()->GetPtr());
}

TEST(ModuleProvider, ModuleBuilderFailureGivesNoModuleAndItsStatus) {
  ReactModuleProvider provider = MakeModuleProvider<TavStore>();
  auto builder = platform::make<RecordingModuleBuilder>();
  builder->fail_on_method = true;
  com_ptr<platform::IInspectable> result;
  EXPECT_EQ(provider->Invoke(IReactModuleBuilderPtr(builder), result),
            platform::status::invalid_argument);
  EXPECT_FALSE(result);
}

}  // namespace
}  // namespace tavrone
