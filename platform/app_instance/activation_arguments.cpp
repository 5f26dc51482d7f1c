#include "platform/app_instance/activation_arguments.h"

#include <sys/stat.h>

#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "platform/core/platform_error.h"
#include "platform/core/text.h"

namespace platform::app_lifecycle {
namespace {

class ProtocolData final : public Implements<app_model::IProtocolActivatedEventArgs> {
 public:
  explicit ProtocolData(foundation::Uri uri) : uri_(std::move(uri)) {}
  foundation::Uri Uri() const override { return uri_; }

 private:
  foundation::Uri uri_;
};

class FileData final : public Implements<app_model::IFileActivatedEventArgs> {
 public:
  explicit FileData(std::u16string path) : path_(std::move(path)) {}
  std::u16string Path() const override { return path_; }

 private:
  std::u16string path_;
};

class ArgumentsObject final : public Implements<detail::IActivationArgumentsObject> {
 public:
  ArgumentsObject(ExtendedActivationKind kind, com_ptr<IInspectable> data, std::string launch_token = {})
      : kind_(kind), data_(std::move(data)), launch_token_(std::move(launch_token)) {}
  ExtendedActivationKind Kind() const noexcept override { return kind_; }
  com_ptr<IInspectable> Data() const noexcept override { return data_; }
  std::string LaunchToken() const override { return launch_token_; }

 private:
  ExtendedActivationKind kind_;
  com_ptr<IInspectable> data_;
  std::string launch_token_;
};

bool PathExists(std::string const& path) {
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

}  // namespace

bool IsLaunchToken(std::string_view text) noexcept {
  if (text.empty() || text.size() > kMaxLaunchTokenLength) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

AppActivationArguments AppActivationArguments::Make(ExtendedActivationKind kind,
                                                    com_ptr<IInspectable> data) {
  return AppActivationArguments(make<ArgumentsObject>(kind, std::move(data)));
}

AppActivationArguments AppActivationArguments::ForLaunch() {
  return AppActivationArguments(make<ArgumentsObject>(ExtendedActivationKind::Launch, nullptr));
}

AppActivationArguments AppActivationArguments::ForFile(std::u16string path) {
  com_ptr<IInspectable> data(make<FileData>(std::move(path)));
  return AppActivationArguments(make<ArgumentsObject>(ExtendedActivationKind::File, data));
}

AppActivationArguments AppActivationArguments::ForProtocol(foundation::Uri uri) {
  com_ptr<IInspectable> data(make<ProtocolData>(std::move(uri)));
  return AppActivationArguments(make<ArgumentsObject>(ExtendedActivationKind::Protocol, data));
}

ExtendedActivationKind AppActivationArguments::Kind() const {
  if (!object_) ThrowStatus(status::pointer);
  return object_->Kind();
}

com_ptr<IInspectable> AppActivationArguments::Data() const {
  if (!object_) ThrowStatus(status::pointer);
  return object_->Data();
}

std::string AppActivationArguments::LaunchToken() const {
  if (!object_) ThrowStatus(status::pointer);
  return object_->LaunchToken();
}

AppActivationArguments AppActivationArguments::WithLaunchToken(std::string_view token) const {
  if (!object_) ThrowStatus(status::pointer);
  std::string kept = IsLaunchToken(token) ? std::string(token) : std::string();
  return AppActivationArguments(make<ArgumentsObject>(object_->Kind(), object_->Data(), std::move(kept)));
}

AppActivationArguments ArgumentsFromCommandLine(std::vector<std::string> const& command_line) {
  if (command_line.size() < 2) return AppActivationArguments::ForLaunch();
  auto const first = std::next(command_line.begin());
  for (auto it = first; it != command_line.end(); ++it) {
    if (std::optional<foundation::Uri> uri = foundation::Uri::TryParse(*it)) {
      return AppActivationArguments::ForProtocol(std::move(*uri));
    }
  }
  for (auto it = first; it != command_line.end(); ++it) {
    if (PathExists(*it)) {
      std::error_code error;
      std::filesystem::path absolute = std::filesystem::absolute(*it, error);
      if (error) continue;
      return AppActivationArguments::ForFile(Utf8ToUtf16(absolute.string()));
    }
  }
  return AppActivationArguments::ForLaunch();
}

std::vector<std::string> ReadOwnCommandLine() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  if (!file) ThrowErrno(errno);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Each argument ends with a NUL.
  std::vector<std::string> arguments;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    arguments.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return arguments;
}

void ForgetOwnArguments() noexcept {
  try {
    // The area's bounds are fields 48 and 49 of the process's status line;
    // the fields are counted after the name in parentheses, which may
    // itself hold spaces and parentheses.
    std::ifstream file("/proc/self/stat");
    std::string status((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string::size_type name_end = status.rfind(')');
    if (name_end == std::string::npos) return;
    std::istringstream fields(status.substr(name_end + 1));
    constexpr int kArgStartField = 48, kFirstFieldAfterName = 3;
    std::string field;
    for (int at = kFirstFieldAfterName; at < kArgStartField && fields >> field;) ++at;
    unsigned long start = 0, end = 0;
    if (!(fields >> start >> end) || end <= start) return;
    auto* area = reinterpret_cast<char*>(start);
    std::size_t length = end - start;
    std::size_t program = ::strnlen(area, length);
    // The program's name and its terminating NUL stay; the area keeps its
    // last NUL, so the kernel still reads it as plain arguments.
    if (program + 1 < length) std::memset(area + program + 1, 0, length - program - 1);
  } catch (...) {
    // Left as it was; the application runs on.
  }
}

}  // namespace platform::app_lifecycle
