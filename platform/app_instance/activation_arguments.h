// What a process was activated with: a kind and a kind-specific data object.
//
// The platform builds this process's own arguments from its command line, so
// the application never reads the command line itself: the first argument
// that is an absolute URI makes a protocol activation carrying that URI; else
// the first argument naming an existing file makes a file activation; else it
// is a plain launch. The program name is not an argument.
//
// A launch may also carry the token the desktop started it with (its
// startup-notification id on X11, its activation token on Wayland), which
// the window that answers the launch presents itself with: that ends the
// desktop's busy pointer or spinner for it and lets the compositor raise the
// window.
//
// Implemented in activation_arguments.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_instance/uri.h"
#include "platform/core/com_ptr.h"

namespace platform::app_model {

// The data of a protocol activation.
struct IProtocolActivatedEventArgs : virtual IInspectable {
  virtual foundation::Uri Uri() const = 0;
};

// The data of a file activation: the file's absolute path.
struct IFileActivatedEventArgs : virtual IInspectable {
  virtual std::u16string Path() const = 0;
};

}  // namespace platform::app_model

namespace platform::app_lifecycle {

// Numbered as the Windows App SDK numbers them; these are the kinds a launch
// on this platform can have.
enum class ExtendedActivationKind : std::int32_t {
  Launch = 0,
  File = 3,
  Protocol = 4,
};

// Tokens are kept to what desktops hand out (a name, a host name, a number
// and a time; a UUID): printable ASCII of at most this length. Anything else
// is no launcher's and is never passed on.
inline constexpr std::size_t kMaxLaunchTokenLength = 1024;

// Whether the text can be a launch token: 1 to kMaxLaunchTokenLength bytes,
// each printable ASCII (space to tilde).
bool IsLaunchToken(std::string_view text) noexcept;

namespace detail {
struct IActivationArgumentsObject : virtual IInspectable {
  virtual ExtendedActivationKind Kind() const noexcept = 0;
  virtual com_ptr<IInspectable> Data() const noexcept = 0;
  virtual std::string LaunchToken() const = 0;
};
}  // namespace detail

// A counted handle on immutable arguments; copies share one object.
class AppActivationArguments {
 public:
  AppActivationArguments() noexcept = default;
  AppActivationArguments(std::nullptr_t) noexcept {}

  // Arguments of any kind with any data object, as the platform hands them.
  static AppActivationArguments Make(ExtendedActivationKind kind, com_ptr<IInspectable> data);
  static AppActivationArguments ForLaunch();
  static AppActivationArguments ForFile(std::u16string path);
  static AppActivationArguments ForProtocol(foundation::Uri uri);

  ExtendedActivationKind Kind() const;
  // Launch activations carry no data: the result is then empty.
  com_ptr<IInspectable> Data() const;
  // The launch's token; empty when it has none.
  std::string LaunchToken() const;

  // The same activation with the launch's token: none when the token is
  // empty or one IsLaunchToken refuses.
  AppActivationArguments WithLaunchToken(std::string_view token) const;

  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

 private:
  explicit AppActivationArguments(com_ptr<detail::IActivationArgumentsObject> object)
      : object_(std::move(object)) {}

  com_ptr<detail::IActivationArgumentsObject> object_;
};

// The arguments a command line stands for (program name first, as in argv).
// Relative file paths are made absolute against the current folder.
AppActivationArguments ArgumentsFromCommandLine(std::vector<std::string> const& command_line);

// This process's command line, read from /proc/self/cmdline.
std::vector<std::string> ReadOwnCommandLine();

// Blanks every argument after the program's name in this process's argument
// area, which every user can read in /proc/<pid>/cmdline for as long as the
// process runs: a link may carry a one-time code or an invitation. Nothing
// happens where the area cannot be found.
void ForgetOwnArguments() noexcept;

}  // namespace platform::app_lifecycle
