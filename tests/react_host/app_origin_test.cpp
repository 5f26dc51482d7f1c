// The app's origin: which navigations load, leave or are refused, and what
// the Bundle folder hands out for a URI path.
#include "platform/react/app_origin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace platform::react;

struct NavigationCase {
  char const* uri;
  Navigation main_frame;
  Navigation frame;
};

std::ostream& operator<<(std::ostream& out, NavigationCase const& c) { return out << c.uri; }

class NavigationTable : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(NavigationTable, TopLevelStaysInTheOriginFramesGetWhatAWebViewShows) {
  NavigationCase const& c = GetParam();
  EXPECT_EQ(MainFrameNavigation(c.uri), c.main_frame);
  EXPECT_EQ(FrameNavigation(c.uri), c.frame);
}

constexpr Navigation L = Navigation::Load, X = Navigation::OpenExternally, R = Navigation::Refuse;

INSTANTIATE_TEST_SUITE_P(Uris, NavigationTable,
                         ::testing::Values(NavigationCase{"tavrone-app://app/", L, L},
                                           NavigationCase{"tavrone-app://app/page.html?x#y", L, L},
                                           NavigationCase{"TAVRONE-APP://APP/", L, L},
                                           NavigationCase{"tavrone-app://other/", R, R},
                                           NavigationCase{"tavrone-app://app:1/", R, R},
                                           NavigationCase{"tavrone-app://user@app/", R, R},
                                           NavigationCase{"https://example.org/", X, L},
                                           NavigationCase{"http://127.0.0.1:8000/x", X, L},
                                           NavigationCase{"mailto:a@example.org", X, X},
                                           NavigationCase{"data:text/html,<p>x</p>", R, L},
                                           NavigationCase{"blob:tavrone-app://app/1234", R, L},
                                           NavigationCase{"about:blank", R, L},
                                           NavigationCase{"about:srcdoc", R, L},
                                           NavigationCase{"about:config", R, R},
                                           NavigationCase{"file:///etc/passwd", R, R},
                                           NavigationCase{"javascript:alert(1)", R, R},
                                           NavigationCase{"view-source:https://example.org/", R, R},
                                           NavigationCase{"tavrone://deep/link", R, R},
                                           NavigationCase{"ftp://example.org/", R, R},
                                           NavigationCase{"not a uri", R, R}));

TEST(AppOrigin, OnlyTheRootIsTheHostPage) {
  EXPECT_TRUE(IsHostPageUri(kHostPageUri));
  EXPECT_TRUE(IsHostPageUri("tavrone-app://app/?q=1#top"));
  EXPECT_FALSE(IsHostPageUri("tavrone-app://app/index.html"));
  EXPECT_FALSE(IsHostPageUri("https://app/"));
}

class BundleFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tavrone-bundle-" + std::to_string(getpid()));
    fs::create_directories(root_ / "Bundle" / "img");
    fs::create_directories(root_ / "Bundle" / "dir.js");
    Write(root_ / "Bundle" / "index.windows.bundle", "bundle");
    Write(root_ / "Bundle" / "img" / "a b.PNG", "png");
    Write(root_ / "Bundle" / "ünï.css", "css");
    Write(root_ / "secret.txt", "secret");
    fs::create_symlink(root_ / "secret.txt", root_ / "Bundle" / "out-absolute");
    fs::create_symlink("../secret.txt", root_ / "Bundle" / "out-relative");
    fs::create_symlink("/etc", root_ / "Bundle" / "etc");
    fs::create_symlink("img/a b.PNG", root_ / "Bundle" / "inside");
    // Opening a pipe for reading waits for a writer, unless told not to.
    ASSERT_EQ(mkfifo((root_ / "Bundle" / "pipe.js").c_str(), 0600), 0);
    folder_ = std::make_unique<BundleFolder>((root_ / "Bundle").string());
  }
  void TearDown() override { fs::remove_all(root_); }

  static void Write(fs::path const& path, std::string const& text) { std::ofstream(path) << text; }

  // The file's content, or "" when nothing is served.
  std::string Served(std::string_view path, std::string* type = nullptr) {
    auto file = folder_->Open(path);
    if (!file) return "";
    std::string text(file->size, '\0');
    EXPECT_EQ(read(file->fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(file->fd);
    if (type) *type = std::string(file->content_type);
    return text;
  }

  fs::path root_;
  std::unique_ptr<BundleFolder> folder_;
};

TEST_F(BundleFolderTest, ServesFilesBeneathTheFolderWithTheirTypes) {
  std::string type;
  EXPECT_EQ(Served("/index.windows.bundle", &type), "bundle");
  EXPECT_EQ(type, "text/javascript; charset=utf-8");
  EXPECT_EQ(Served("/img/a%20b.PNG", &type), "png");
  EXPECT_EQ(type, "image/png");
  EXPECT_EQ(Served("/%C3%BCn%C3%AF.css", &type), "css");
  EXPECT_EQ(type, "text/css; charset=utf-8");
  EXPECT_EQ(Served("//img//a%20b.PNG"), "png");
  // A link that stays inside is followed.
  EXPECT_EQ(Served("/inside"), "png");
}

TEST_F(BundleFolderTest, NothingOutsideTheFolderAndNothingButFiles) {
  for (char const* path : {"/../secret.txt", "/img/../../secret.txt", "/%2E%2E/secret.txt",
                           "/..%2Fsecret.txt", "/img%2F..%2F..%2Fsecret.txt", "/out-absolute",
                           "/out-relative", "/etc/passwd", "/missing.js", "/", "", "/img",
                           "/dir.js", "/pipe.js", "/index.windows.bundle%00.png", "/%"}) {
    EXPECT_EQ(Served(path), "") << path;
  }
}

TEST(ContentType, ByExtensionInAnyCaseWithAFallback) {
  EXPECT_EQ(ContentTypeFor("a.JPG"), "image/jpeg");
  EXPECT_EQ(ContentTypeFor("x/y.woff2"), "font/woff2");
  EXPECT_EQ(ContentTypeFor("page.html"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("data.json"), "application/json");
  EXPECT_EQ(ContentTypeFor("noextension"), "application/octet-stream");
  EXPECT_EQ(ContentTypeFor("dir.js/file"), "application/octet-stream");
}

}  // namespace
