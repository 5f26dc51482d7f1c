// The process entry: decides, before any window or script host exists,
// whether this process is the application's main instance. A later launch of
// any kind hands its activation to the main instance and exits; the main
// instance subscribes to those hand-overs and runs the application.
//
// The link a main instance was itself started with (a tavrone:// link
// clicked while the application was not running) is what the user asked
// for: it goes to the deep-link bridge as the pending URL, before any later
// launch's, just as a link redirected before the script has loaded does.
// A later launch that the desktop gave a launch token also brings the window
// forward (react_host.h); its own token goes with the first window instead.
//
// Start-up has no recovery. A launch with a link that cannot open the
// application (another scheme, control characters) and a failure to find or
// reach the main instance (a runtime folder that cannot be trusted, a main
// instance run by another user, a redirect that ends in error) end the
// process with one line on stderr and status 1; any other failure ends it
// abnormally.
#include <atomic>
#include <cstdio>
#include <memory>

#include "host/activation_handler.h"
#include "host/manual_reset_event.h"
#include "host/react_host.h"
#include "platform/app_instance/app_instance.h"
#include "platform/core/apartment.h"
#include "platform/core/async.h"
#include "platform/core/platform_error.h"
#include "platform/core/process_environment.h"

namespace {

using platform::AsyncStatus;
using platform::IAsyncAction;
using platform::app_lifecycle::AppActivationArguments;
using platform::app_lifecycle::AppInstance;
using platform::app_lifecycle::EventHandler;
using platform::app_lifecycle::MakeEventHandler;

// Every process of the application registers, or finds the main instance,
// under this one key.
constexpr char16_t kSingleInstanceKey[] = u"tavrone-main";

// The exit status of a launch that could not find or reach the main instance.
constexpr int kRoutingFailed = 1;
// The exit status of a main instance whose application could not start.
constexpr int kStartFailed = 1;

// Blocks the entry thread until the redirect has ended; a cancelled or failed
// redirect raises the platform error.
void WaitForRedirect(IAsyncAction const& redirect) {
  AsyncStatus status = redirect.Status();
  if (status == AsyncStatus::Started) {
    struct Completion {
      tavrone::ManualResetEvent done;
      std::atomic<AsyncStatus> status{AsyncStatus::Started};
    };
    auto completion = std::make_shared<Completion>();
    redirect.Completed([completion](IAsyncAction const&, AsyncStatus status) {
      completion->status = status;
      completion->done.Set();
    });
    completion->done.Wait();
    status = completion->status;
  }
  if (status == AsyncStatus::Canceled) {
    platform::ThrowStatus(platform::status::cancelled);
  }
  redirect.GetResults();
}

enum class Role { Redirected, Main };

// Decides this process's role; as the main instance, also hands its own link
// to the bridge and subscribes to later launches' activations.
Role RouteActivation() {
  AppActivationArguments args = AppInstance::GetCurrent().GetActivatedEventArgs();
  tavrone::CheckLaunchLink(args);
  AppInstance key_instance = AppInstance::FindOrRegisterForKey(kSingleInstanceKey);

  if (!key_instance.IsCurrent()) {
    IAsyncAction redirect = key_instance.RedirectActivationToAsync(args);
    WaitForRedirect(redirect);
    return Role::Redirected;
  }

  // Before the subscription: a link a later launch hands over meanwhile is
  // the newer one and must win the pending place.
  tavrone::HandleActivation(args);
  EventHandler<AppActivationArguments> handler = MakeEventHandler<AppActivationArguments>(
      [](auto const&, AppActivationArguments const& activation) {
        bool delivered = tavrone::HandleActivation(activation);
        tavrone::PresentForLaterLaunch(activation, delivered);
      });
  key_instance.Activated(handler);
  return Role::Main;
}

}  // namespace

// The arguments are never read: the platform supplies the activation.
int main(int, char**) {
  // Before anything can start a thread.
  platform::SettleProcessEnvironment();
  platform::InitializeMultiThreaded();

  Role role;
  try {
    role = RouteActivation();
  } catch (platform::PlatformError const& error) {
    std::fprintf(stderr, "tavrone: %s\n", error.message().c_str());
    return kRoutingFailed;
  }
  if (role == Role::Redirected) return 0;

  platform::Uninitialize();
  platform::InitializeSingleThreaded();
  int status = 0;
  try {
    tavrone::RunReactHost();
  } catch (platform::PlatformError const& error) {
    // The window said why; this is what a script that started the app reads.
    std::fprintf(stderr, "tavrone: %s\n", error.message().c_str());
    status = kStartFailed;
  }
  // The UI thread's loop has quit: work still waiting to resume there is
  // told so instead of waiting for ever.
  platform::Uninitialize();
  return status;
}
