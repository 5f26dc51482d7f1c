// The environment the application settles at its start, and libvips, started
// on a worker thread of a process that settled it, leaving it as it was.
#include "platform/core/process_environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <vips/vips.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/activation.h"
#include "platform/imaging/bitmap_decoder.h"
#include "tests/support/files.h"
#include "tests/support/temporary_folder.h"

extern char** environ;

namespace tavrone::testing {
namespace {

std::vector<std::string> Entries() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

TEST(ProcessEnvironment, TheUsersOwnSettingStandsAndIsPassedOn) {
  ScopedEnvironment environment;
  environment.Set(platform::kVipsHomeVariable, "/opt/vips");
  environment.Set(platform::kGstRegistryVariable, "/opt/registry.bin");
  for (auto const& reserved : platform::kReservedVariables) environment.Set(reserved.name, "1");
  platform::SettleProcessEnvironment();
  EXPECT_STREQ(::getenv(platform::kVipsHomeVariable), "/opt/vips");
  EXPECT_STREQ(::getenv(platform::kGstRegistryVariable), "/opt/registry.bin");
  for (auto const& reserved : platform::kReservedVariables) {
    EXPECT_STREQ(::getenv(reserved.name), "1") << reserved.name;
    EXPECT_FALSE(platform::OwnsReservedVariable(reserved.name)) << reserved.name;
  }
  EXPECT_TRUE(platform::VariablesOfThisProcessOnly().empty());
}

TEST(ProcessEnvironment, WhatItSetsItKeepsForItself) {
  ScopedEnvironment environment;
  environment.Set(platform::kVipsHomeVariable, std::nullopt);
  environment.Set(platform::kGstRegistryVariable, std::nullopt);
  environment.Set("GST_REGISTRY_1_0", std::nullopt);
  environment.Set("XDG_CACHE_HOME", "/home/u/cache");
  for (auto const& reserved : platform::kReservedVariables) environment.Set(reserved.name, std::nullopt);
  // Settled twice, as a test process may: the slots stay its own.
  platform::SettleProcessEnvironment();
  platform::SettleProcessEnvironment();
  EXPECT_STREQ(::getenv(platform::kVipsHomeVariable), platform::kVipsHomeWithoutModules);
  // GStreamer's own folder, so WebKit mounts that and not the whole cache.
  EXPECT_TRUE(std::string(::getenv(platform::kGstRegistryVariable)).starts_with("/home/u/cache/gstreamer-1.0/registry."))
      << ::getenv(platform::kGstRegistryVariable);
  std::vector<std::string> expected{platform::kVipsHomeVariable, platform::kGstRegistryVariable};
  for (auto const& reserved : platform::kReservedVariables) {
    EXPECT_STREQ(::getenv(reserved.name), reserved.neutral) << reserved.name;
    EXPECT_TRUE(platform::OwnsReservedVariable(reserved.name)) << reserved.name;
    expected.emplace_back(reserved.name);
  }
  std::vector<std::string> own;
  for (char const* name : platform::VariablesOfThisProcessOnly()) own.emplace_back(name);
  EXPECT_EQ(own, expected);
}

// Adding a variable can move the table a concurrent getenv walks, so after
// the first thread nothing may change it: libvips, which sets VIPSHOME itself
// when it finds none, must find the settled one and only read it.
TEST(ProcessEnvironment, LibvipsStartedOnAWorkerThreadOnlyReadsIt) {
  if (::getenv(platform::kVipsHomeVariable)) GTEST_SKIP() << "VIPSHOME is set where the tests run";
  // As main does, while this process has one thread.
  platform::SettleProcessEnvironment();
  char** table = environ;
  std::vector<std::string> before = Entries();

  std::thread worker([] {
    platform::GetActivationFactory(platform::imaging::BitmapDecoder::kClassName)
        .as<platform::imaging::IBitmapDecoderStatics>()
        ->Prepare();
  });
  worker.join();

  EXPECT_EQ(environ, table);
  EXPECT_EQ(Entries(), before);
  std::string maps = ReadFile("/proc/self/maps");
  namespace fs = std::filesystem;
  fs::path modules = TAVRONE_VIPS_MODULE_DIR;
  // Only HEIF is loaded, by hand, once libvips has started.
  if (fs::exists(modules / "vips-heif.so")) {
    EXPECT_NE(maps.find((modules / "vips-heif.so").string()), std::string::npos)
        << "libvips " << vips_version_string() << " did not start";
  }
  for (char const* other : {"vips-magick.so", "vips-poppler.so", "vips-openslide.so", "vips-jxl.so"}) {
    EXPECT_EQ(maps.find((modules / other).string()), std::string::npos) << other << " was loaded";
  }
}

}  // namespace
}  // namespace tavrone::testing
