#include "platform/core/platform_error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace platform {

CallSite CallSite::From(std::source_location const& where) {
  return CallSite{where.file_name(), where.line(), where.function_name()};
}

PlatformError::PlatformError(hresult code, std::string message, std::source_location where)
    : code_(code), message_(TrimTrailingSpace(message)), where_(CallSite::From(where)) {
  if (message_.empty()) message_ = MessageForStatus(code);
}

std::string TrimTrailingSpace(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    char c = text[end - 1];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      --end;
    } else {
      break;
    }
  }
  return std::string(text.substr(0, end));
}

std::string MessageForStatus(hresult code) {
  switch (code) {
    case status::fail: return "Unspecified error";
    case status::not_implemented: return "Not implemented";
    case status::no_interface: return "No such interface supported";
    case status::pointer: return "Invalid pointer";
    case status::unexpected: return "Catastrophic failure";
    case status::out_of_memory: return "Not enough memory resources are available to complete this operation.";
    case status::invalid_argument: return "The parameter is incorrect.";
    case status::out_of_bounds: return "The operation attempted to access data outside the valid range";
    case status::illegal_method_call: return "A method was called at an unexpected time.";
    case status::class_not_registered: return "Class not registered";
    case status::file_not_found: return "The system cannot find the file specified.";
    case status::path_not_found: return "The system cannot find the path specified.";
    case status::access_denied: return "Access is denied.";
    case status::disk_full: return "There is not enough space on the disk.";
    case status::cancelled: return "The operation was canceled by the user.";
    case status::already_exists: return "Cannot create a file when that file already exists.";
    case status::invalid_name: return "The filename, directory name, or volume label syntax is incorrect.";
    case status::filename_too_long: return "The filename or extension is too long.";
    case status::directory_expected: return "The directory name is invalid.";
    case status::connection_refused: return "The remote computer refused the network connection.";
    case status::invalid_data: return "The data is invalid.";
    case status::not_supported: return "The request is not supported.";
    default: break;
  }
  char text[32];
  std::snprintf(text, sizeof text, "Error 0x%08X", static_cast<unsigned>(code));
  return text;
}

hresult StatusFromErrno(int error_number) noexcept {
  switch (error_number) {
    case 0: return status::fail;
    case ENOENT: return status::file_not_found;
    case ENOTDIR: return status::path_not_found;
    case EACCES:
    case EPERM:
    case EROFS: return status::access_denied;
    case ENOMEM: return status::out_of_memory;
    case EINVAL: return status::invalid_argument;
    case ENOSPC:
    case EDQUOT: return status::disk_full;
    case EEXIST: return status::already_exists;
    case ENAMETOOLONG: return status::filename_too_long;
    case EISDIR: return status::access_denied;
    case ENOTEMPTY: return status::dir_not_empty;
    case EBUSY:
    case ETXTBSY: return status::busy;
    case EBADF: return status::invalid_handle;
    case ECANCELED: return status::cancelled;
    case EPIPE: return status::broken_pipe;
    case ECONNREFUSED: return status::connection_refused;
    case ETIMEDOUT: return status::timeout;
    case ELOOP: return status::invalid_name;
    case EIO: return status::io_device;
    case EOPNOTSUPP: return status::not_supported;
    default: return status::from_win32(static_cast<std::uint32_t>(error_number) | 0x2000u);
  }
}

void ThrowStatus(hresult code, std::string_view message, std::source_location where) {
  if (code == status::out_of_memory) throw std::bad_alloc();
  throw PlatformError(code, std::string(message), where);
}

void ThrowErrno(int error_number, std::source_location where) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in buffer.
  char const* text = strerror_r(error_number, buffer, sizeof buffer);
  ThrowStatus(StatusFromErrno(error_number), text, where);
}

void ThrowErrnoFor(int error_number, std::string_view path, std::source_location where) {
  char buffer[256];
  char const* text = strerror_r(error_number, buffer, sizeof buffer);
  ThrowStatus(StatusFromErrno(error_number), std::string(path) + ": " + text, where);
}

hresult StatusFromCurrentException() noexcept {
  try {
    throw;
  } catch (PlatformError const& error) {
    return error.code();
  } catch (std::bad_alloc const&) {
    return status::out_of_memory;
  } catch (std::out_of_range const&) {
    return status::out_of_bounds;
  } catch (std::invalid_argument const&) {
    return status::invalid_argument;
  } catch (...) {
    return status::fail;
  }
}

std::string MessageFromCurrentException() {
  try {
    throw;
  } catch (PlatformError const& error) {
    return error.message();
  } catch (std::exception const& error) {
    return TrimTrailingSpace(error.what());
  } catch (...) {
    return MessageForStatus(status::fail);
  }
}

void FailFast(hresult code, std::string_view message) noexcept {
  std::fprintf(stderr, "tavrone: fatal error 0x%08X: %.*s\n", static_cast<unsigned>(code),
               static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

void FailFastFromCurrentException() noexcept {
  hresult code = StatusFromCurrentException();
  std::string message;
  try {
    message = MessageFromCurrentException();
  } catch (...) {
  }
  FailFast(code, message);
}

}  // namespace platform
