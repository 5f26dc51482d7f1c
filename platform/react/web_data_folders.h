// Where the web view keeps what lasts across runs: the page's local storage,
// IndexedDB and cookies in a data folder of its own, its cache under the
// user's cache folder. Both are apart from the store's item folder
// ($XDG_DATA_HOME/tavrone), which holds item files and nothing else, and
// both pass the same checks as the item folder: made 0700 when missing,
// opened without following a link, this user's own folder, narrowed to 0700.
//
// The web engine takes paths, not descriptors, and resolves them again in
// its own processes whenever it writes. So each folder is handed over by a
// path that no other user can redirect afterwards (see UnredirectablePath):
// a folder planted or swapped by someone else never receives the page's
// storage, and the page never reads theirs.
//
// Implemented in web_data_folders.cpp.
#pragma once

#include <string>
#include <string_view>

namespace platform::react {

struct WebDataFolders {
  std::string data;   // $XDG_DATA_HOME/tavrone-web, as the kernel names it
  std::string cache;  // $XDG_CACHE_HOME/tavrone-web, likewise

  // The folders for this user, named `name` (WebView content keeps its own,
  // "tavrone-webview"). Raises the platform error, its message naming the
  // path, when either cannot be made or fails the checks.
  static WebDataFolders ForCurrentUser(std::string_view name = "tavrone-web");
};

}  // namespace platform::react
