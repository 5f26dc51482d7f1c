/*
 * Checks both directions of the failure model: an exception that reaches a boundary becomes a
 * status, and a failing status or errno value becomes an exception carrying a code, a message and
 * the place it was raised. The tests share no state, and the first one runs its throwing bodies
 * through a small helper that plays the boundary.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/core/platform_error.h"

namespace {

using platform::hresult;

// The conversion takes no argument and works on the exception being handled, so it has to be
// called inside the catch block.
template <class F>
hresult StatusAtBoundary(F body) {
  try {
    body();
    return platform::status::ok;
  } catch (...) {
    return platform::StatusFromCurrentException();
  }
}

TEST(PlatformError, ExceptionsBecomeTheStatusesOfTheFailureModel) {
  EXPECT_EQ(StatusAtBoundary([] { platform::ThrowStatus(platform::status::access_denied); }),
            platform::status::access_denied);
  EXPECT_EQ(StatusAtBoundary([] { throw std::bad_alloc(); }), static_cast<hresult>(0x8007000E));
  EXPECT_EQ(StatusAtBoundary([] { throw std::out_of_range("x"); }), static_cast<hresult>(0x8000000B));
  EXPECT_EQ(StatusAtBoundary([] { throw std::invalid_argument("x"); }),
            static_cast<hresult>(0x80070057));
  EXPECT_EQ(StatusAtBoundary([] { throw std::runtime_error("x"); }), static_cast<hresult>(0x80004005));
  // An int has no std::exception base, so this needs the catch-all path and ends in the same
  // status as runtime_error.
  EXPECT_EQ(StatusAtBoundary([] { throw 42; }), static_cast<hresult>(0x80004005));
}

TEST(PlatformError, OutOfMemoryStatusRaisesTheMemoryExhaustionException) {
  EXPECT_THROW(platform::CheckStatus(platform::status::out_of_memory), std::bad_alloc);
  // A status can differ from ok without being a failure, so CheckStatus must let this one through.
  EXPECT_NO_THROW(platform::CheckStatus(platform::status::false_));
}

TEST(PlatformError, ErrnoMapsToStatusWithTheSystemsMessage) {
  struct Row {
    int error;
    hresult expected;
  } const rows[] = {
      {ENOENT, platform::status::file_not_found}, {EACCES, platform::status::access_denied},
      {ENOSPC, platform::status::disk_full},      {EEXIST, platform::status::already_exists},
      {ECANCELED, platform::status::cancelled},   {ENAMETOOLONG, platform::status::filename_too_long},
  };
  for (Row const& row : rows) {
    try {
      platform::ThrowErrno(row.error);
    } catch (platform::PlatformError const& error) {
      EXPECT_EQ(error.code(), row.expected) << row.error;
      EXPECT_EQ(error.message(), std::strerror(row.error));
    }
  }
  // Pins the number itself, since the ECANCELED row compares only with the named constant.
  EXPECT_EQ(platform::status::cancelled, static_cast<hresult>(0x800704C7));
}

TEST(PlatformError, CarriesTrimmedMessageAndCallSite) {
  try {
    platform::ThrowStatus(platform::status::fail, "VipsJpeg: premature end of file \n\t");
  } catch (platform::PlatformError const& error) {
    EXPECT_EQ(error.message(), "VipsJpeg: premature end of file");
    // The recorded place must be this caller, not the inside of ThrowStatus.
    EXPECT_NE(error.where().file.find("platform_error_test.cpp"), std::string::npos);
    EXPECT_GT(error.where().line, 0u);
  }
  // An empty message falls back to the text for the status.
  EXPECT_EQ(platform::PlatformError(platform::status::access_denied, "").message(),
            "Access is denied.");
}

}  // namespace
