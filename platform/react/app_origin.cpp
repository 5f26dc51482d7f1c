#include "platform/react/app_origin.h"

#include <fcntl.h>
#include <glib.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/core/platform_error.h"
#include "platform/react/external_uri.h"

namespace platform::react {
namespace {

struct UriDeleter {
  void operator()(GUri* uri) const noexcept { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

UriPtr Parse(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return nullptr;
  return UriPtr(g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_ENCODED, nullptr));
}

bool SchemeIs(GUri* uri, char const* scheme) { return g_ascii_strcasecmp(g_uri_get_scheme(uri), scheme) == 0; }

bool IsAppOrigin(GUri* uri) {
  char const* host = g_uri_get_host(uri);
  return SchemeIs(uri, kAppScheme) && host && g_ascii_strcasecmp(host, "app") == 0 &&
         !g_uri_get_userinfo(uri) && g_uri_get_port(uri) == -1;
}

int OpenBeneath(int folder, char const* relative) {
  open_how how{};
  // Non-blocking: a pipe or device bearing a file's name would otherwise
  // hold the opening thread until a writer comes; it is refused below.
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // Beneath the folder: no "..", no absolute path, no link (symbolic or
  // magic) that resolves outside it.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    long fd = syscall(SYS_openat2, folder, relative, &how, sizeof how);
    if (fd >= 0 || errno != EINTR) return static_cast<int>(fd);
  }
}

// For kernels without openat2 (or sandboxes that filter it): open, then ask
// where the descriptor really is and keep it only inside the folder.
int OpenAndCheck(int folder, char const* relative) {
  int fd = openat(folder, relative, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  auto real_path = [](int of) {
    std::array<char, PATH_MAX + 1> buffer{};
    std::string link = "/proc/self/fd/" + std::to_string(of);
    ssize_t got = readlink(link.c_str(), buffer.data(), PATH_MAX);
    return got > 0 ? std::string(buffer.data(), static_cast<size_t>(got)) : std::string();
  };
  std::string inside = real_path(folder), opened = real_path(fd);
  if (inside.empty() || !opened.starts_with(inside + "/")) {
    close(fd);
    errno = ENOENT;
    return -1;
  }
  return fd;
}

}  // namespace

bool IsAppOriginUri(std::string_view uri) {
  UriPtr parsed = Parse(uri);
  return parsed && IsAppOrigin(parsed.get());
}

bool IsHostPageUri(std::string_view uri) {
  UriPtr parsed = Parse(uri);
  return parsed && IsAppOrigin(parsed.get()) && std::string_view(g_uri_get_path(parsed.get())) == "/";
}

Navigation MainFrameNavigation(std::string_view uri) {
  if (IsAppOriginUri(uri)) return Navigation::Load;
  if (IsExternalUri(uri)) return Navigation::OpenExternally;
  return Navigation::Refuse;
}

Navigation FrameNavigation(std::string_view uri) {
  UriPtr parsed = Parse(uri);
  if (!parsed) return Navigation::Refuse;
  if (IsAppOrigin(parsed.get())) return Navigation::Load;
  if (SchemeIs(parsed.get(), "mailto")) return IsExternalUri(uri) ? Navigation::OpenExternally : Navigation::Refuse;
  for (char const* scheme : {"http", "https", "data", "blob"}) {
    if (SchemeIs(parsed.get(), scheme)) return Navigation::Load;
  }
  // A frame's empty document and an inline one (srcdoc).
  if (SchemeIs(parsed.get(), "about")) {
    std::string_view path = g_uri_get_path(parsed.get());
    if (path == "blank" || path == "srcdoc") return Navigation::Load;
  }
  return Navigation::Refuse;
}

BundleFolder::BundleFolder(std::string const& path) {
  fd_ = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) ThrowErrno(errno);
}

BundleFolder::~BundleFolder() {
  if (fd_ >= 0) close(fd_);
}

std::optional<BundleFolder::File> BundleFolder::Open(std::string_view uri_path) const {
  if (uri_path.find('\0') != std::string_view::npos) return std::nullopt;
  // An encoded "/" or NUL would let one segment stand for several.
  std::unique_ptr<char, decltype(&g_free)> decoded(
      g_uri_unescape_string(std::string(uri_path).c_str(), "/"), g_free);
  if (!decoded) return std::nullopt;
  std::string_view relative(decoded.get());
  while (relative.starts_with('/')) relative.remove_prefix(1);
  if (relative.empty()) return std::nullopt;
  // ".." never names anything here, even where it would stay inside.
  for (size_t start = 0; start <= relative.size();) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    if (relative.substr(start, end - start) == "..") return std::nullopt;
    start = end + 1;
  }

  std::string name(relative);
  int fd = OpenBeneath(fd_, name.c_str());
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) fd = OpenAndCheck(fd_, name.c_str());
  if (fd < 0) return std::nullopt;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  return File{fd, static_cast<std::uint64_t>(status.st_size), ContentTypeFor(name)};
}

std::string_view ContentTypeFor(std::string_view file_name) {
  struct Type {
    std::string_view extension, content_type;
  };
  // Text types say their encoding: the bundle and the app's pages are UTF-8.
  static constexpr Type kTypes[] = {
      {".bundle", "text/javascript; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},    {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},          {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},                 {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},         {".svg", "image/svg+xml"},
      {".png", "image/png"},                         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},                       {".gif", "image/gif"},
      {".webp", "image/webp"},                       {".avif", "image/avif"},
      {".bmp", "image/bmp"},                         {".ico", "image/x-icon"},
      {".woff", "font/woff"},                        {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},                          {".otf", "font/otf"},
      {".wasm", "application/wasm"},                 {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},                         {".wav", "audio/wav"},
      {".mp4", "video/mp4"},                         {".webm", "video/webm"},
  };
  size_t slash = file_name.rfind('/');
  std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view extension = base.substr(dot);
    for (Type const& type : kTypes) {
      if (extension.size() == type.extension.size() &&
          g_ascii_strncasecmp(extension.data(), type.extension.data(), extension.size()) == 0) {
        return type.content_type;
      }
    }
  }
  return "application/octet-stream";
}

}  // namespace platform::react
