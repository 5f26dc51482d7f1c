// The application's own origin: the page, its bundle and everything else in
// the Bundle folder are served under the URI scheme "tavrone-app" (not
// "tavrone", the deep-link scheme the desktop hands to the running app), at
// the one host "app":
//
//   tavrone-app://app/                         the host page (built into the
//                                              library), or the error page
//                                              when the bundle cannot be read
//   tavrone-app://app/<path>                   Bundle/<path>, read-only
//
// Being an origin of its own (secure, CORS-capable), the page has same-origin
// fetch, the History API and web storage, and no way to read file: URLs.
// Everything here is free of the toolkit so it can be tested on its own.
//
// Implemented in app_origin.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::react {

inline constexpr char kAppScheme[] = "tavrone-app";
inline constexpr char kAppOrigin[] = "tavrone-app://app";
inline constexpr char kHostPageUri[] = "tavrone-app://app/";

// True when the URI is one of the app's origin (scheme and host, any letter
// case of the scheme, no user info or port).
bool IsAppOriginUri(std::string_view uri);

// True when the URI is the host page itself (a query or fragment aside): the
// one document that gets the bridge.
bool IsHostPageUri(std::string_view uri);

// What becomes of a navigation.
enum class Navigation {
  Load,            // goes ahead in the web view
  OpenExternally,  // handed to the desktop's default handler; the page stays
  Refuse,          // dropped (and logged)
};

// A navigation of the top-level document: only the app's origin loads; web
// and mail addresses go to the desktop; anything else is refused.
Navigation MainFrameNavigation(std::string_view uri);

// A navigation that may be of a frame inside the page: web pages and inline
// content load; mail addresses go to the desktop; local files, script URLs
// and unknown schemes are refused.
Navigation FrameNavigation(std::string_view uri);

// The Bundle folder, opened once. Files are opened beneath it only: a path
// with ".." or a symbolic link that would lead out of it is not found.
class BundleFolder {
 public:
  // Opens the folder; throws the platform error when it cannot be opened.
  explicit BundleFolder(std::string const& path);
  BundleFolder(BundleFolder const&) = delete;
  BundleFolder& operator=(BundleFolder const&) = delete;
  ~BundleFolder();

  struct File {
    int fd = -1;  // read-only; the caller owns it
    std::uint64_t size = 0;
    std::string_view content_type;
  };
  // The regular file that a URI path (percent-encoded, as in the URI) names,
  // or nothing when there is none beneath the folder.
  std::optional<File> Open(std::string_view uri_path) const;

 private:
  int fd_ = -1;
};

// The media type served for a file name, by its extension.
std::string_view ContentTypeFor(std::string_view file_name);

}  // namespace platform::react
