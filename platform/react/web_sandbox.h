// Every web process of the window runs in WebKit's bubblewrap sandbox: its
// own PID, mount, network and UTS namespaces, a root holding the system's
// read-only folders, a private /tmp, and of the user's home only what WebKit
// itself mounts for drawing (the display's socket, fonts, GTK's settings,
// the sound server). The store's items and key, the page's own storage and
// the rest of the home are not there, so a flaw in the engine reached by
// web content (a remote picture, a font, a WebView's page) does not reach
// them. tavrone adds no path of its own: the page reads everything through
// the app's scheme, which the UI process serves.
//
//   WebSandbox sandbox;                 // before gtk_init: starts the trial
//   gtk_init_check(...);                // the trial runs meanwhile
//   auto refusal = sandbox.Apply(ctx);  // before the context's first web process
//
// WebKit runs bubblewrap (/usr/bin/bwrap, and xdg-dbus-proxy through it)
// when a web process starts; where bubblewrap cannot make its namespaces
// (user namespaces forbidden by the kernel, a container or a security
// policy) the web process never starts and the window stays blank, or
// WebKit aborts the whole program when the D-Bus proxy fails. So before any
// web process exists, bubblewrap is tried once with the namespaces WebKit
// asks for. Where it fails the application does not start: stderr and the
// window say why and what to do. Running web content unsandboxed without
// being asked to would leave the user's files and the store's key one engine
// flaw away from whatever the page shows, and only the user can accept that.
//
// TAVRONE_WEB_SANDBOX=off runs without the sandbox (for debugging, or where
// the user accepts the risk); so does WebKit's own
// WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS. Either is said on stderr at start.
//
// Implemented in web_sandbox.cpp.
#pragma once

#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace platform::react {

inline constexpr char kWebSandboxVariable[] = "TAVRONE_WEB_SANDBOX";

// Why web content cannot run in the sandbox, for stderr and the window.
struct SandboxRefusal {
  std::string reason;  // a sentence: what failed
  std::string remedy;  // a sentence: what the user can do
};

class WebSandbox {
 public:
  // Reads the settings and, when the sandbox is wanted, starts the trial.
  WebSandbox();
  WebSandbox(WebSandbox const&) = delete;
  WebSandbox& operator=(WebSandbox const&) = delete;
  ~WebSandbox();

  // UI thread, before the context has started a web process. Puts the
  // context's web processes in the sandbox, or says on stderr why not. A
  // refusal leaves the sandbox off: the window may still show the host's own
  // error page, but nothing of the application.
  std::optional<SandboxRefusal> Apply(WebKitWebContext* context);

 private:
  void StartTrial();
  void FinishTrial();

  bool wanted_ = true;
  std::optional<SandboxRefusal> refusal_;
  pid_t trial_ = -1;
  int trial_errors_ = -1;  // the trial's stderr
  long trial_started_us_ = 0;
};

}  // namespace platform::react
