// The host side of the React host: the objects through which the
// application configures the script host and its window before it starts
// it. They are made by the library that implements the host
// (Microsoft.ReactNative.so), reached by class name, so a process that never
// starts a window never loads the toolkit.
//
// Like every interface the platform implements, these raise the platform
// error when they fail.
//
// Implemented in webkit_app.cpp (the application, its window and builder) and
// instance_settings.cpp (settings, host, view options).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/com_ptr.h"
#include "platform/react/module_interfaces.h"

namespace platform::react {

inline constexpr char16_t kReactNativeAppBuilderClass[] = u"Microsoft.ReactNative.ReactNativeAppBuilder";

struct SizeInt32 {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
};

// A live vector of counted objects: what is appended is seen by every holder.
template <class T>
struct IVector : virtual IInspectable {
  virtual std::uint32_t Size() = 0;
  // Raises out_of_bounds past the end.
  virtual com_ptr<T> GetAt(std::uint32_t index) = 0;
  virtual void Append(com_ptr<T> const& value) = 0;
};

// What the instance that Start() creates will use; changes made before
// Start() take effect.
struct IReactInstanceSettings : virtual IInspectable {
  virtual com_ptr<IVector<IReactPackageProvider>> PackageProviders() = 0;

  // The folder the bundle is loaded from, as the application wrote it
  // ("file://" + directory + "\Bundle\"; backslashes are separators).
  virtual std::u16string BundleRootPath() = 0;
  virtual void BundleRootPath(std::u16string_view value) = 0;
  // The bundle's name under the root, without its ".bundle" extension.
  virtual std::u16string JavaScriptBundleFile() = 0;
  virtual void JavaScriptBundleFile(std::u16string_view value) = 0;

  virtual bool UseFastRefresh() = 0;
  virtual void UseFastRefresh(bool value) = 0;
  virtual bool UseDirectDebugger() = 0;
  virtual void UseDirectDebugger(bool value) = 0;
  // True turns the web inspector on.
  virtual bool UseDeveloperSupport() = 0;
  virtual void UseDeveloperSupport(bool value) = 0;
};

struct IReactNativeHost : virtual IInspectable {
  virtual com_ptr<IReactInstanceSettings> InstanceSettings() = 0;
};

// The application's top-level window. Sizes are in the toolkit's logical
// pixels (scaled units).
struct IAppWindow : virtual IInspectable {
  virtual std::u16string Title() = 0;
  virtual void Title(std::u16string_view value) = 0;
  virtual SizeInt32 Size() = 0;
  virtual void Resize(SizeInt32 size) = 0;
  // UI thread: for a later launch of the application, ends the desktop's
  // feedback for it with the token the desktop gave that launch (empty for
  // none), and brings the window to the front when told to. A window not
  // shown yet appears with its first frame as before; only the feedback
  // ends now.
  virtual void Present(std::string_view launch_token, bool bring_forward) = 0;
};

struct IReactViewOptions : virtual IInspectable {
  // The root component the view asks the script to run.
  virtual std::u16string ComponentName() = 0;
  virtual void ComponentName(std::u16string_view value) = 0;
};

struct IReactNativeWin32App : virtual IInspectable {
  virtual com_ptr<IReactNativeHost> ReactNativeHost() = 0;
  virtual com_ptr<IAppWindow> AppWindow() = 0;
  virtual com_ptr<IReactViewOptions> ReactViewOptions() = 0;
  // Shows the window, loads the bundle and runs the UI loop on the calling
  // thread, which becomes the UI thread; returns once the window has closed
  // (the user closed it or the script called window.close()).
  virtual void Start() = 0;
};

struct IReactNativeAppBuilder : virtual IInspectable {
  // A new application: its window, its React host and its view options.
  virtual com_ptr<IReactNativeWin32App> Build() = 0;
};

}  // namespace platform::react
