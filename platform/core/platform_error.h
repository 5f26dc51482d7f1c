// The failure model shared by every layer: a failing platform call raises
// PlatformError, which carries the call's 32-bit status, the failing
// component's own message and where the call was made. Interfaces that the
// platform calls into turn whatever reaches them back into a status.
//
// Implemented in platform_error.cpp.
#pragma once

#include <cstdint>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace platform {

using hresult = std::int32_t;

namespace status {
constexpr hresult ok = 0;
constexpr hresult false_ = 1;
constexpr hresult fail = static_cast<hresult>(0x80004005);
constexpr hresult not_implemented = static_cast<hresult>(0x80004001);
constexpr hresult no_interface = static_cast<hresult>(0x80004002);
constexpr hresult pointer = static_cast<hresult>(0x80004003);
constexpr hresult unexpected = static_cast<hresult>(0x8000FFFF);
constexpr hresult out_of_memory = static_cast<hresult>(0x8007000E);
constexpr hresult invalid_argument = static_cast<hresult>(0x80070057);
constexpr hresult out_of_bounds = static_cast<hresult>(0x8000000B);
constexpr hresult illegal_method_call = static_cast<hresult>(0x8000000E);
constexpr hresult class_not_registered = static_cast<hresult>(0x80040154);

// HRESULT_FROM_WIN32 of the system error codes errno values stand for.
constexpr hresult from_win32(std::uint32_t code) {
  return static_cast<hresult>((code & 0xFFFFu) | 0x80070000u);
}
constexpr hresult file_not_found = from_win32(2);
constexpr hresult path_not_found = from_win32(3);
constexpr hresult access_denied = from_win32(5);
constexpr hresult invalid_handle = from_win32(6);
constexpr hresult not_ready = from_win32(21);
constexpr hresult sharing_violation = from_win32(32);
constexpr hresult handle_eof = from_win32(38);
constexpr hresult not_supported = from_win32(50);
constexpr hresult file_exists = from_win32(80);
constexpr hresult broken_pipe = from_win32(109);
constexpr hresult disk_full = from_win32(112);
constexpr hresult insufficient_buffer = from_win32(122);
constexpr hresult invalid_name = from_win32(123);
constexpr hresult dir_not_empty = from_win32(145);
constexpr hresult busy = from_win32(170);
constexpr hresult already_exists = from_win32(183);
constexpr hresult filename_too_long = from_win32(206);
constexpr hresult directory_expected = from_win32(267);
constexpr hresult invalid_data = from_win32(13);
constexpr hresult io_device = from_win32(1117);
constexpr hresult cancelled = from_win32(1223);
constexpr hresult timeout = from_win32(1460);
constexpr hresult connection_refused = from_win32(1225);
constexpr hresult not_found = from_win32(1168);
constexpr hresult bad_format = from_win32(11);
}  // namespace status

constexpr bool Failed(hresult code) { return code < 0; }

// Where a failing call was made.
struct CallSite {
  std::string file;
  std::uint32_t line = 0;
  std::string function;

  static CallSite From(std::source_location const& where);
};

class PlatformError : public std::exception {
 public:
  PlatformError(hresult code, std::string message,
                std::source_location where = std::source_location::current());

  hresult code() const noexcept { return code_; }
  // UTF-8, trailing white space removed.
  std::string const& message() const noexcept { return message_; }
  CallSite const& where() const noexcept { return where_; }
  char const* what() const noexcept override { return message_.c_str(); }

 private:
  hresult code_;
  std::string message_;
  CallSite where_;
};

// The system's text for a status, used when the failing component gave none.
std::string MessageForStatus(hresult code);

// The status an errno value stands for (EACCES -> access denied, ...).
hresult StatusFromErrno(int error_number) noexcept;

// Raises the platform error for a failing status. Out of memory raises
// std::bad_alloc instead, as the failure model says. An empty message takes the
// system's text for the status.
[[noreturn]] void ThrowStatus(hresult code, std::string_view message = {},
                              std::source_location where = std::source_location::current());

// Raises the platform error for an errno value with strerror's text.
[[noreturn]] void ThrowErrno(int error_number,
                             std::source_location where = std::source_location::current());

// The same for a failure about one file or folder: the text starts with its
// path, so whoever reads it knows which one to look at.
[[noreturn]] void ThrowErrnoFor(int error_number, std::string_view path,
                                std::source_location where = std::source_location::current());

// Examines a status the way every platform call is examined.
inline void CheckStatus(hresult code, std::source_location where = std::source_location::current()) {
  if (Failed(code)) ThrowStatus(code, {}, where);
}

// For use inside a catch block at a boundary the platform calls into: the
// status that the exception in flight stands for.
hresult StatusFromCurrentException() noexcept;

// The message a module rejects with for the exception in flight.
std::string MessageFromCurrentException();

// Ends the process at once: an exception escaped a task.
[[noreturn]] void FailFast(hresult code, std::string_view message) noexcept;
[[noreturn]] void FailFastFromCurrentException() noexcept;

// Trailing white space removed, the rule for every platform message.
std::string TrimTrailingSpace(std::string_view text);

}  // namespace platform
