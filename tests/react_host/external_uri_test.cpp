// Which addresses leave the application, and that an accepted one reaches
// the desktop's default handler (a recorder script standing in for the
// browser and the mail client).
#include "platform/react/external_uri.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/default_handler_recorder.h"

namespace {

using platform::react::IsExternalUri;
using platform::react::OpenExternally;

struct Case {
  char const* uri;
  bool accepted;
};

class ExternalUriTable : public ::testing::TestWithParam<Case> {};

TEST_P(ExternalUriTable, OnlyWebAndMailAddressesLeaveTheApplication) {
  Case const& c = GetParam();
  EXPECT_EQ(IsExternalUri(c.uri), c.accepted) << c.uri;
  if (c.accepted) return;
  try {
    OpenExternally(c.uri);
    ADD_FAILURE() << "not refused: " << c.uri;
  } catch (platform::PlatformError const& error) {
    EXPECT_EQ(error.code(), platform::status::invalid_argument);
    EXPECT_EQ(error.message(), "Only http:, https: and mailto: addresses can be opened outside the application");
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, ExternalUriTable,
                         ::testing::Values(Case{"https://example.org/a?b=c#d", true},
                                           Case{"http://127.0.0.1:8080/", true},
                                           Case{"HTTPS://Example.org", true},
                                           Case{"mailto:someone@example.org?subject=hi", true},
                                           Case{"http:///no-host", false},
                                           Case{"https:", false},
                                           Case{"file:///etc/passwd", false},
                                           Case{"data:text/html,<b>x</b>", false},
                                           Case{"javascript:alert(1)", false},
                                           Case{"tavrone://deep/link", false},
                                           Case{"tavrone-app://app/index.html", false},
                                           Case{"ftp://example.org/", false},
                                           Case{"about:blank", false},
                                           Case{"/relative/path", false},
                                           Case{"", false},
                                           Case{"https://exa mple.org/", false}));

TEST(ExternalUri, MailAddressesLeaveWithoutTheirAttachmentFields) {
  struct {
    char const* given;
    char const* handed_over;
  } const cases[] = {
      {"mailto:a@example.org?attach=/home/u/.config/tavrone/master-key", "mailto:a@example.org"},
      {"mailto:a@example.org?subject=hi&attach=/etc/passwd&body=x", "mailto:a@example.org?subject=hi&body=x"},
      {"MAILTO:a@example.org?Attachment=%2Fetc%2Fpasswd", "MAILTO:a@example.org"},
      {"mailto:a@example.org?%61ttach=/etc/passwd&subject=hi", "mailto:a@example.org?subject=hi"},
      {"mailto:a@example.org?%20attach%20=x#part", "mailto:a@example.org#part"},
      {"mailto:a@example.org?attachments-note=kept", "mailto:a@example.org?attachments-note=kept"},
      {"mailto:a@example.org?%zzattach=x", "mailto:a@example.org"},
      {"mailto:a@example.org", "mailto:a@example.org"},
      {"https://example.org/?attach=x", "https://example.org/?attach=x"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(platform::react::WithoutMailAttachments(c.given), c.handed_over) << c.given;
  }
}

TEST(ExternalUri, AnEmbeddedNulIsRefused) {
  EXPECT_FALSE(IsExternalUri(std::string_view("https://example.org/\0file:///", 29)));
}

TEST(ExternalUri, AnAcceptedAddressReachesTheDefaultHandlerAndReportsBack) {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("tavrone-external-uri-" + std::to_string(getpid()));
  tavrone::test::DefaultHandlerRecorder recorder(root);
  // GIO reads the desktop's set-up on first use, which is this test's.
  for (auto const& [name, value] : recorder.Environment()) setenv(name.c_str(), value.c_str(), 1);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  platform::hresult code = 1;
  OpenExternally("https://example.org/a?b=c", [&](platform::hresult status, std::string const& message) {
    code = status;
    EXPECT_TRUE(message.empty()) << message;
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  EXPECT_EQ(code, platform::status::ok);

  // The handler runs as a process of its own; give it a moment to write.
  for (int i = 0; i < 200 && recorder.Opened().empty(); ++i) g_usleep(10000);
  EXPECT_EQ(recorder.Opened(), "https://example.org/a?b=c\n");
  std::filesystem::remove_all(root);
}

}  // namespace
