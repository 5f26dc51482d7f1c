// The process entry: decides, before any window or script host exists,
// whether this process is the application's main instance. A later launch of
// any kind hands its activation to the main instance and exits; the main
// instance subscribes to those hand-overs and runs the application.
//
// Start-up catches nothing: a failure here ends the process abnormally.
#include <atomic>
#include <memory>

#include "host/activation_handler.h"
#include "host/manual_reset_event.h"
#include "host/react_host.h"
#include "platform/app_instance/app_instance.h"
#include "platform/core/apartment.h"
#include "platform/core/async.h"
#include "platform/core/platform_error.h"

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

}  // namespace

// The arguments are never read: the platform supplies the activation.
int main(int, char**) {
  platform::InitializeMultiThreaded();

  AppActivationArguments args = AppInstance::GetCurrent().GetActivatedEventArgs();
  AppInstance key_instance = AppInstance::FindOrRegisterForKey(kSingleInstanceKey);

  if (!key_instance.IsCurrent()) {
    {
      IAsyncAction redirect = key_instance.RedirectActivationToAsync(args);
      WaitForRedirect(redirect);
    }
    key_instance = nullptr;
    args = nullptr;
    return 0;
  }

  {
    EventHandler<AppActivationArguments> handler = MakeEventHandler<AppActivationArguments>(
        [](auto const&, AppActivationArguments const& activation) {
          tavrone::HandleActivation(activation);
        });
    key_instance.Activated(handler);
  }
  // The main instance's own activation is never passed on.
  key_instance = nullptr;
  args = nullptr;

  platform::Uninitialize();
  platform::InitializeSingleThreaded();
  tavrone::RunReactHost();
  return 0;
}
