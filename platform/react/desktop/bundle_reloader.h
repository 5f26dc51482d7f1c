// Developer support: when its bundle file is rewritten (by `make dev`'s
// rebuild on save) the running page is given the new bundle, which applies
// the change in place (Fast Refresh) when it can; otherwise the page
// reloads. Either way a change shows without a restart.
//
// Implemented in bundle_reloader.cpp.
#pragma once

#include <memory>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace platform::react {

class BundleReloader {
 public:
  // UI thread; watches `bundle_path` for as long as the object lives.
  // `bundle_uri` is the address the page loaded it from: stacks of the new
  // bundle's code name it, and map through the same source map.
  BundleReloader(WebKitWebView* web_view, std::string const& bundle_path, std::string const& bundle_uri);
  ~BundleReloader();
  BundleReloader(BundleReloader const&) = delete;
  BundleReloader& operator=(BundleReloader const&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::react
