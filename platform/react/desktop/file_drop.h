// Files dropped on the window reach the page as a web page's drop does: a
// "drop" event on the element under the pointer, whose dataTransfer holds
// the files (File objects, each with its name, type and bytes) and the
// drop's other data, as React Native for the web apps take it (a view's
// element, from its ref, listening for dragover and drop).
//
// The engine gives the page no files of a drop from another application,
// and, left to itself, takes a file nobody took for the page's new address.
// So the host's script world (page_manners.h) takes every drop that names
// addresses (text/uri-list) before the page sees it: where the page took the
// drag (cancelled its dragover), it asks the host for the files of this
// drop and hands the page a drop event of its own with them; anywhere else
// nothing happens. The page never navigates, is never told a file: address,
// and reads only the files the user dropped: the host serves each at an
// address of the app's origin,
//
//   tavrone-app://app/.tavrone/dropped/<token>/<n>
//
// known to the host's world alone (the token is 128 random bits, new for
// each drop), for as long as that drop is the last one. The files come from
// the drag's own data (GTK's), never from what a page wrote; they are read
// from the disk when asked for, not before.
//
// Implemented in file_drop.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

typedef struct _GdkDragContext GdkDragContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace platform::react {

inline constexpr char kDroppedFilesPath[] = "/.tavrone/dropped/";

// UI thread, before the page loads.
void AddFileDropScript(WebKitUserContentManager* content);

class FileDrop {
 public:
  // UI thread, once the view is made.
  explicit FileDrop(WebKitWebView* web_view);
  // UI thread.
  ~FileDrop();
  FileDrop(FileDrop const&) = delete;
  FileDrop& operator=(FileDrop const&) = delete;

  // UI thread: answers a request for a file of the last drop and returns
  // true; false for an address that is not one.
  bool Serve(WebKitURISchemeRequest* request, std::string_view uri_path);

 private:
  struct File {
    std::string path;
    std::string name;
    std::string content_type;
  };
  static std::vector<File> LocalFiles(char** uris);
  std::string HandOver();

  WebKitWebView* web_view_;  // nullptr once destroyed
  WebKitUserContentManager* content_;  // a reference of its own
  unsigned long data_handler_ = 0;
  unsigned long message_handler_ = 0;
  // The drag over the window now (only compared, never used), and its files.
  GdkDragContext const* drag_ = nullptr;
  std::vector<File> dragged_;
  // The last drop's files, which the page may read.
  std::string token_;
  std::vector<File> dropped_;
};

}  // namespace platform::react
