// Where the bundle is read from: the bundle root with its "file://" prefix
// removed and its backslashes read as separators, then the bundle's name and
// ".bundle". The root is the text the application assembled, not a URL: it is
// never percent-decoded, so spaces and non-ASCII names stay as they are.
//
// Implemented in bundle_path.cpp.
#pragma once

#include <string>
#include <string_view>

namespace platform::react {

inline constexpr char16_t kBundleExtension[] = u".bundle";

// The bundle's file path (UTF-8). Runs of separators count as one, so a
// directory that already ended in a separator still names the same file.
std::string BundleFilePath(std::u16string_view bundle_root, std::u16string_view bundle_name);

// The folder part of BundleFilePath, ending in "/".
std::string BundleFolderPath(std::u16string_view bundle_root);

}  // namespace platform::react
