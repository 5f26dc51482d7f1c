// Plays one launch of the application with the real single-instance platform
// and no window: it becomes the main instance or redirects to it, as the
// application's entry does. As main it prints "main", then one line per
// redirected activation ("activated <kind> <uri or path>", then " token <t>"
// when the launch carried a launch token), and runs until its
// standard input closes. As a redirecting launch it prints nothing and exits
// 0 once the main instance has acknowledged.
//
// PROBE_HANDLER_DELAY_MS: the handler prints "begin <...>" and sleeps this
// long before printing its line (to show that handlers run side by side). PROBE_START_AT_NS: a
// CLOCK_REALTIME time to sleep until before registering (to start many launches at once).
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "platform/app_instance/app_instance.h"
#include "platform/core/apartment.h"
#include "platform/core/process_environment.h"
#include "platform/core/text.h"

using namespace platform::app_lifecycle;

namespace {

std::mutex g_output;

void PrintLine(std::string const& line) {
  std::lock_guard lock(g_output);
  std::string text = line + "\n";
  (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

long EnvNumber(char const* name) {
  char const* value = std::getenv(name);
  return value ? std::atol(value) : 0;
}

void SleepUntilStartTime() {
  long long at = 0;
  if (char const* value = std::getenv("PROBE_START_AT_NS")) at = std::atoll(value);
  if (at <= 0) return;
  timespec when{static_cast<time_t>(at / 1000000000), static_cast<long>(at % 1000000000)};
  while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &when, nullptr) != 0) {
  }
}

std::string Describe(AppActivationArguments const& args) {
  std::string text = std::to_string(static_cast<int>(args.Kind()));
  if (args.Kind() == ExtendedActivationKind::Protocol) {
    auto data = args.Data().as<platform::app_model::IProtocolActivatedEventArgs>();
    text += " " + platform::Utf16ToUtf8(data->Uri().AbsoluteUri());
  } else if (args.Kind() == ExtendedActivationKind::File) {
    auto data = args.Data().as<platform::app_model::IFileActivatedEventArgs>();
    text += " " + platform::Utf16ToUtf8(data->Path());
  }
  if (std::string token = args.LaunchToken(); !token.empty()) text += " token " + token;
  return text;
}

}  // namespace

int main() {
  // As the application's entry does: the launch token comes from here.
  platform::SettleProcessEnvironment();
  platform::InitializeMultiThreaded();
  AppActivationArguments args = AppInstance::GetCurrent().GetActivatedEventArgs();
  SleepUntilStartTime();
  AppInstance instance = AppInstance::FindOrRegisterForKey(u"tavrone-main");
  if (!instance.IsCurrent()) {
    platform::IAsyncAction redirect = instance.RedirectActivationToAsync(args);
    std::promise<void> done;
    redirect.Completed(
        [&done](platform::IAsyncAction const&, platform::AsyncStatus) { done.set_value(); });
    done.get_future().wait();
    redirect.GetResults();
    return 0;
  }
  // Said before the handler is attached: once it is, redirected activations
  // (held until then) may print at once, and "main" must come first.
  PrintLine("main");
  long delay_ms = EnvNumber("PROBE_HANDLER_DELAY_MS");
  instance.Activated(MakeEventHandler<AppActivationArguments>(
      [delay_ms](auto const&, AppActivationArguments const& activation) {
        if (delay_ms > 0) {
          PrintLine("begin " + Describe(activation));
          std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        }
        PrintLine("activated " + Describe(activation));
      }));
  char buffer[256];
  while (::read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
  }
  return 0;
}
