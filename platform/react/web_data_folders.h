// Where the web view keeps what lasts across runs: the page's local storage,
// IndexedDB and cookies in a data folder of its own, its cache under the
// user's cache folder. Both are apart from the store's item folder
// ($XDG_DATA_HOME/tavrone), which holds item files and nothing else, and
// both are the user's alone (0700), like the item folder.
#pragma once

#include <string>

namespace platform::react {

struct WebDataFolders {
  std::string data;   // $XDG_DATA_HOME/tavrone-web
  std::string cache;  // $XDG_CACHE_HOME/tavrone-web

  // The folders for this user, created (with their parents) when missing and
  // narrowed to 0700 when they are wider; throws the platform error when one
  // cannot be made.
  static WebDataFolders ForCurrentUser();
};

}  // namespace platform::react
