#include "platform/react/page_files.h"

#include <glib.h>

#include <memory>

#include "platform/core/platform_error.h"
#include "platform/core/random_token.h"
#include "platform/react/app_origin.h"

namespace platform::react {
namespace {

// An address the page cannot guess: 128 bits.
constexpr std::size_t kTokenBytes = 16;

}  // namespace

com_ptr<IPageFiles> PageFiles::From(ReactPropertyBag const& properties) {
  if (!properties) return nullptr;
  com_ptr<IInspectable> object = properties.Handle()->GetObject(kPropertyName);
  return object ? object.try_as<IPageFiles>() : nullptr;
}

std::string PageFiles::Publish(storage::IBufferPtr bytes, std::string content_type, std::string_view name) {
  if (!bytes) ThrowStatus(status::pointer);
  std::string token = RandomHexToken(kTokenBytes);
  std::unique_ptr<char, decltype(&g_free)> escaped(
      g_uri_escape_string(std::string(name.empty() ? "file" : name).c_str(), nullptr, FALSE), g_free);
  std::string address = std::string(kAppOrigin) + kPageFilesPath + token + "/" + escaped.get();
  std::uint64_t size = bytes->Length();
  std::lock_guard lock(mutex_);
  entries_.push_back({std::move(token), {std::move(bytes), std::move(content_type)}});
  kept_ += size;
  // The newest stays even when it alone is over the bound.
  while (kept_ > kept_bytes_ && entries_.size() > 1) {
    kept_ -= entries_.front().file.bytes->Length();
    entries_.pop_front();
  }
  return address;
}

std::optional<PageFiles::File> PageFiles::Find(std::string_view uri_path) {
  std::string_view prefix = kPageFilesPath;
  if (!uri_path.starts_with(prefix)) return std::nullopt;
  std::string_view rest = uri_path.substr(prefix.size());
  std::string_view token = rest.substr(0, rest.find('/'));
  if (token.size() != kTokenBytes * 2) return std::nullopt;
  std::lock_guard lock(mutex_);
  for (Entry const& entry : entries_) {
    if (entry.token == token) return entry.file;
  }
  return std::nullopt;
}

}  // namespace platform::react
