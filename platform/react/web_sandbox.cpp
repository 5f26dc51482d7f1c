#include "platform/react/web_sandbox.h"

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/thread_checks.h"

namespace platform::react {
namespace {

// Where WebKitGTK, as Debian builds it, runs them from: it takes no other.
constexpr char kBubblewrap[] = "/usr/bin/bwrap";
constexpr char kDBusProxy[] = "/usr/bin/xdg-dbus-proxy";

// bubblewrap answers within milliseconds either way; this bounds one that
// hangs, so the window still comes with the reason.
constexpr int kTrialTimeoutMs = 5000;
// bubblewrap's complaint is one line; more is not worth keeping.
constexpr std::size_t kMaxTrialOutput = 4096;

// WebKit's own switch for turning its sandbox off ("0" keeps it on).
constexpr char kWebKitDisableVariable[] = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

constexpr char kRisk[] = "a flaw in the web engine would reach every file you can";

SandboxRefusal Missing(char const* path, char const* package) {
  return {std::string(path) + " is missing",
          std::string("Install the ") + package + " package (apt install " + package + ")."};
}

// The trial's complaint, as bubblewrap printed it, without its "bwrap: ".
std::string Complaint(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.')) text.pop_back();
  if (std::size_t line = text.rfind('\n'); line != std::string::npos) text.erase(0, line + 1);
  if (text.starts_with("bwrap: ")) text.erase(0, 7);
  return text;
}

}  // namespace

WebSandbox::WebSandbox() {
  char const* setting = std::getenv(kWebSandboxVariable);
  std::string value = setting ? setting : "";
  if (value == "off") {
    wanted_ = false;
    std::fprintf(stderr, "tavrone: web content runs without its sandbox (%s=off): %s.\n", kWebSandboxVariable,
                 kRisk);
    return;
  }
  if (!value.empty() && value != "on") {
    std::fprintf(stderr, "Ignoring %s=%s: the values are on and off; the sandbox stays on\n", kWebSandboxVariable,
                 value.c_str());
  }
  char const* webkit_disable = std::getenv(kWebKitDisableVariable);
  if (webkit_disable && std::strcmp(webkit_disable, "0") != 0) {
    wanted_ = false;
    std::fprintf(stderr, "tavrone: web content runs without its sandbox (%s is set): %s.\n", kWebKitDisableVariable,
                 kRisk);
    return;
  }
  if (access(kBubblewrap, X_OK) != 0) {
    refusal_ = Missing(kBubblewrap, "bubblewrap");
  } else if (access(kDBusProxy, X_OK) != 0) {
    refusal_ = Missing(kDBusProxy, "xdg-dbus-proxy");
  } else {
    StartTrial();
  }
}

WebSandbox::~WebSandbox() {
  if (trial_ > 0) {
    kill(trial_, SIGKILL);
    waitpid(trial_, nullptr, 0);
  }
  if (trial_errors_ >= 0) close(trial_errors_);
}

// The namespaces WebKit asks bubblewrap for a web process, around a program
// that does nothing.
void WebSandbox::StartTrial() {
  char const* argv[] = {kBubblewrap, "--die-with-parent", "--unshare-pid", "--unshare-uts", "--unshare-net",
                        "--unshare-ipc", "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev", "--", "true",
                        nullptr};
  GError* error = nullptr;
  trial_started_us_ = static_cast<long>(g_get_monotonic_time());
  GPid pid = -1;
  if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                         G_SPAWN_CLOEXEC_PIPES),
                                nullptr, nullptr, &pid, nullptr, nullptr, &trial_errors_, &error)) {
    refusal_ = SandboxRefusal{std::string("bubblewrap could not be started: ") + error->message,
                              "Check that /usr/bin/bwrap is a working bubblewrap (apt install --reinstall bubblewrap)."};
    g_error_free(error);
    return;
  }
  trial_ = pid;
}

void WebSandbox::FinishTrial() {
  long waited_from_us = static_cast<long>(g_get_monotonic_time());
  std::string output;
  long deadline_us = trial_started_us_ + kTrialTimeoutMs * 1000L;
  bool ended = false;
  for (;;) {
    long left_ms = (deadline_us - static_cast<long>(g_get_monotonic_time())) / 1000;
    if (left_ms <= 0) break;
    pollfd ready{trial_errors_, POLLIN, 0};
    int polled = poll(&ready, 1, static_cast<int>(left_ms));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    char buffer[512];
    ssize_t got = read(trial_errors_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // End of its output: bubblewrap and what it ran have gone.
    if (got <= 0) {
      ended = true;
      break;
    }
    if (output.size() < kMaxTrialOutput) output.append(buffer, static_cast<std::size_t>(got));
  }
  close(trial_errors_);
  trial_errors_ = -1;
  if (!ended) kill(trial_, SIGKILL);
  int status = 0;
  while (waitpid(trial_, &status, 0) < 0 && errno == EINTR) {
  }
  trial_ = -1;
  long now_us = static_cast<long>(g_get_monotonic_time());
  g_log("tavrone", G_LOG_LEVEL_DEBUG, "web sandbox: bubblewrap's trial took %ld us, %ld of them waited for",
        now_us - trial_started_us_, now_us - waited_from_us);

  if (!ended) {
    refusal_ = SandboxRefusal{"bubblewrap did not finish a trial run within " + std::to_string(kTrialTimeoutMs / 1000) +
                                  " s",
                              "Check that /usr/bin/bwrap works (bwrap --ro-bind / / true)."};
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string complaint = Complaint(std::move(output));
    refusal_ = SandboxRefusal{
        "bubblewrap cannot make the namespaces it needs" + (complaint.empty() ? "" : ": " + complaint),
        "Allow unprivileged user namespaces (on Debian: sysctl kernel.unprivileged_userns_clone=1, and "
        "user.max_user_namespaces above 0), or run tavrone outside the container or policy that forbids them."};
  }
}

std::optional<SandboxRefusal> WebSandbox::Apply(WebKitWebContext* context) {
  TAVRONE_CHECK_ON_UI_THREAD();
  if (!wanted_) return std::nullopt;
  if (trial_ > 0) FinishTrial();
  if (refusal_) {
    std::fprintf(stderr,
                 "tavrone: web content cannot run in its sandbox: %s. %s Without the sandbox %s, so the "
                 "application does not start; %s=off starts it without the sandbox at your own risk.\n",
                 refusal_->reason.c_str(), refusal_->remedy.c_str(), kRisk, kWebSandboxVariable);
    return refusal_;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  return std::nullopt;
}

}  // namespace platform::react
