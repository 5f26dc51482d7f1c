#include "platform/react/bundle_path.h"

#include "platform/core/text.h"

namespace platform::react {
namespace {

constexpr std::u16string_view kFileScheme = u"file://";

std::string WithSingleSeparators(std::u16string_view path) {
  std::u16string cleaned;
  cleaned.reserve(path.size() + 1);
  for (char16_t c : path) {
    if (c == u'\\') c = u'/';
    if (c == u'/' && !cleaned.empty() && cleaned.back() == u'/') continue;
    cleaned.push_back(c);
  }
  return Utf16ToUtf8(cleaned);
}

}  // namespace

std::string BundleFolderPath(std::u16string_view bundle_root) {
  if (bundle_root.starts_with(kFileScheme)) bundle_root.remove_prefix(kFileScheme.size());
  std::string folder = WithSingleSeparators(bundle_root);
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

std::string BundleFilePath(std::u16string_view bundle_root, std::u16string_view bundle_name) {
  std::u16string file(bundle_name);
  file += kBundleExtension;
  return BundleFolderPath(bundle_root) + WithSingleSeparators(file);
}

}  // namespace platform::react
