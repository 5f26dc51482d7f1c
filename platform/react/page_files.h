// Files the host hands to the page by address, for the run.
//
// A module that makes a file for the page (a picked photo, re-encoded) puts
// its bytes here and gives the script an address of the app's own origin,
//
//   tavrone-app://app/.tavrone/files/<token>/<name>
//
// which the page shows or fetches like any file of its own (an <img>'s src,
// fetch() for an upload): the bytes reach the web view as bytes, not as
// Base64 text through the script. The token is 128 random bits, so an
// address is known only to whom it was given. Files stay for the run, in
// memory; when they pass kKeptBytes together, the oldest go first (their
// addresses then find nothing). Nothing is written to the disk.
//
// The store is shared by the module thread, the thread pool (which publish)
// and the UI thread (which serves); every member may be called on any
// thread. The host puts it in the instance's property bag under
// kPropertyName, where module code finds it (From).
//
// Implemented in page_files.cpp.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/com_ptr.h"
#include "platform/react/react_context.h"
#include "platform/storage/buffer.h"

namespace platform::react {

inline constexpr char kPageFilesPath[] = "/.tavrone/files/";

struct IPageFiles : virtual IInspectable {
  // Keeps the bytes and returns the address the page reads them at. The
  // name is what the address ends in (any text; it is percent-encoded).
  virtual std::string Publish(storage::IBufferPtr bytes, std::string content_type, std::string_view name) = 0;
};

class PageFiles final : public Implements<IPageFiles> {
 public:
  static constexpr std::u16string_view kPropertyName = u"Tavrone.PageFiles";
  // What the files kept may take together.
  static constexpr std::uint64_t kKeptBytes = std::uint64_t{512} << 20;

  explicit PageFiles(std::uint64_t kept_bytes = kKeptBytes) : kept_bytes_(kept_bytes) {}

  // The store the host keeps in the property bag, or null when it has none.
  static com_ptr<IPageFiles> From(ReactPropertyBag const& properties);

  std::string Publish(storage::IBufferPtr bytes, std::string content_type, std::string_view name) override;

  struct File {
    storage::IBufferPtr bytes;
    std::string content_type;
  };
  // The file an address's path names, or nothing.
  std::optional<File> Find(std::string_view uri_path);

 private:
  struct Entry {
    std::string token;
    File file;
  };
  std::mutex mutex_;
  std::deque<Entry> entries_;
  std::uint64_t kept_ = 0;
  std::uint64_t const kept_bytes_;
};

}  // namespace platform::react
