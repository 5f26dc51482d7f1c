#include "platform/app_instance/activation_arguments.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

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
  ArgumentsObject(ExtendedActivationKind kind, com_ptr<IInspectable> data)
      : kind_(kind), data_(std::move(data)) {}
  ExtendedActivationKind Kind() const noexcept override { return kind_; }
  com_ptr<IInspectable> Data() const noexcept override { return data_; }

 private:
  ExtendedActivationKind kind_;
  com_ptr<IInspectable> data_;
};

bool PathExists(std::string const& path) {
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

}  // namespace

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

}  // namespace platform::app_lifecycle
