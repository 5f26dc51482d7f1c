// Developer support: the page reloads when its bundle file is rewritten (by
// `make dev`'s rebuild on save), so a change shows without a restart.
#pragma once

#include <memory>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace platform::react {

class BundleReloader {
 public:
  // UI thread; watches `bundle_path` for as long as the object lives.
  BundleReloader(WebKitWebView* web_view, std::string const& bundle_path);
  ~BundleReloader();
  BundleReloader(BundleReloader const&) = delete;
  BundleReloader& operator=(BundleReloader const&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::react
