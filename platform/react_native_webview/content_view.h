// One WebView's own web view, placed over the app's page where the page lays
// the component out.
//
// The content is another site: it runs in a web process of its own (a web
// context apart from the page's, sandboxed as the page's is), keeps its
// cookies and storage apart from the page's (in memory only when
// `incognito`), and reaches the app only through the messages of
// window.ReactNativeWebView.postMessage, which arrive as "message" events.
// Nothing of the page (its message handler, modules, bridge secret) exists
// in the content's web process.
//
// The view sits in a window the size of the component's visible part, which
// clips it as the component's ancestors do. Where the app's own content lies
// over it, the view gives way to a picture of itself that the page shows in
// the component's place, beneath that content (the toolkit cannot cut holes
// in what a web view draws).
//
// UI thread only. Implemented in content_view.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkOverlay GtkOverlay;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;

namespace platform::react::webview {

// The longest message the content may post, in UTF-16 units, and how many
// may wait in its process while one is on its way: a longer one, or one
// more, is dropped in the content's own process (with an error on its
// console) before anything is copied out of it. At most one message per
// WebView is in the UI process at a time.
inline constexpr std::size_t kMaxMessageUnits = std::size_t{1} << 20;
inline constexpr std::size_t kMaxWaitingMessages = 16;

// Where the component is, in the page's CSS pixels from the page view's
// top-left corner: its whole box, the part of it its ancestors leave visible
// (empty when none), the parts of that the app's own content draws over,
// and those where it only takes the pointer (a see-through box).
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};
struct Placement {
  Rect frame;
  bool shown = false;
  Rect visible;
  std::vector<Rect> covered;
  std::vector<Rect> blocked;

  static Placement FromJson(nlohmann::json const& value);
};

class ContentView {
 public:
  // Sends one event of this view to the script: its type and nativeEvent.
  using Emit = std::function<void(std::string const& type, nlohmann::json native_event)>;

  ContentView(GtkOverlay* overlay, WebKitWebView* page, nlohmann::json const& props, Emit emit);
  ContentView(ContentView const&) = delete;
  ContentView& operator=(ContentView const&) = delete;
  ~ContentView();

  GtkWidget* Widget() const;
  // Where the overlay puts the view (in its own pixels).
  bool Allocation(int& x, int& y, int& width, int& height) const;

  void Update(nlohmann::json const& props);
  void Place(Placement const& placement);
  void Command(std::string const& name, nlohmann::json const& argument);
  // The app's answer to a "shouldStart" event: "load", "block" or
  // "external" (open outside the app, if the user asked for it).
  void Answer(std::uint64_t lock, std::string const& verdict);

  struct Impl;

 private:
  Impl* impl_;
};

}  // namespace platform::react::webview
