// The kept window state: what a file may hold, how a state fits the screen,
// and the file on disk (written whole, read back, refused when damaged).
#include "platform/react/desktop/window_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <optional>
#include <string>

#include "tests/support/files.h"
#include "tests/support/temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::react::FitWindowState;
using platform::react::FormatWindowState;
using platform::react::ParseWindowState;
using platform::react::WindowState;
using platform::react::WindowStateFile;

// Covers the kept window state at three levels: the text form, the fit to a screen, and the file.
// ParseWindowState and FormatWindowState are checked as a pair and against bad texts,
// FitWindowState on plain numbers, and WindowStateFile in a temporary folder, where each Save is
// followed by a Load. The last test runs as one sequence, each step starting from the file the one
// before it left.
TEST(WindowStateTest, ReadsWhatItWritesAndNothingElse) {
  // One state of each truth value, so both spellings of maximized make the round trip.
  for (WindowState state : {WindowState{1280, 860, false}, WindowState{560, 400, true}}) {
    std::string why;
    EXPECT_EQ(ParseWindowState(FormatWindowState(state), why), state) << why;
  }
  struct Case {
    char const* name;
    char const* text;
    // nullopt means the whole text is refused: one missing or bad value is enough, and no default
    // fills the gap.
    std::optional<WindowState> expected;
  } const cases[] = {
      {"keys in another order, comments", "# mine\n[Window]\nmaximized=true\nheight=600\nwidth=800\n",
       WindowState{800, 600, true}},
      {"empty", "", std::nullopt},
      {"not a key file", "\x89PNG\r\n\x1a\n\0\0", std::nullopt},
      {"cut short", "[Window]\nwidth=1280\nhei", std::nullopt},
      {"no maximized", "[Window]\nwidth=1280\nheight=860\n", std::nullopt},
      {"another group", "[Other]\nwidth=1280\nheight=860\nmaximized=false\n", std::nullopt},
      {"a word for a size", "[Window]\nwidth=wide\nheight=860\nmaximized=false\n", std::nullopt},
      {"no width", "[Window]\nwidth=0\nheight=860\nmaximized=false\n", std::nullopt},
      {"negative", "[Window]\nwidth=1280\nheight=-5\nmaximized=false\n", std::nullopt},
      {"beyond any screen", "[Window]\nwidth=99999\nheight=860\nmaximized=false\n", std::nullopt},
      {"beyond an int", "[Window]\nwidth=1280\nheight=99999999999999\nmaximized=false\n", std::nullopt},
      {"not a truth value", "[Window]\nwidth=1280\nheight=860\nmaximized=perhaps\n", std::nullopt},
  };
  for (Case const& c : cases) {
    std::string why;
    std::optional<WindowState> read = ParseWindowState(std::string_view(c.text, std::strlen(c.text)), why);
    EXPECT_EQ(read, c.expected) << c.name;
    // A refusal has to come with a reason.
    if (!c.expected) {
      EXPECT_FALSE(why.empty()) << c.name;
    }
  }
}

TEST(WindowStateTest, FitsBetweenTheMinimumAndTheWorkArea) {
  struct Case {
    char const* name;
    WindowState state;
    int area_width, area_height;
    WindowState expected;
  } const cases[] = {
      {"fits as it is", {1280, 860, false}, 1600, 1000, {1280, 860, false}},
      {"too small grows to the minimum", {100, 80, false}, 1600, 1000, {560, 400, false}},
      {"too large shrinks to the area", {3000, 2000, true}, 1600, 1000, {1600, 1000, true}},
      {"an area under the minimum wins", {1280, 860, false}, 480, 320, {480, 320, false}},
  };
  for (Case const& c : cases) {
    // 560 by 400 is the minimum. The work area has the last word: 100x80 grows to 560x400, but in
    // an area of 480x320 a state of 1280x860 ends at 480x320, below the minimum. The maximized
    // flag passes through unchanged.
    EXPECT_EQ(FitWindowState(c.state, 560, 400, c.area_width, c.area_height), c.expected) << c.name;
  }
}

TEST(WindowStateTest, TheFileIsReplacedWholeAndADamagedOneIsIgnored) {
  tavrone::testing::TemporaryFolder root;
  // The test makes neither of these two levels, so the first Save has to work without them.
  fs::path folder = root.path() / "state" / "tavrone";
  WindowStateFile file(folder.string());
  EXPECT_EQ(file.Load(), std::nullopt);  // a first run

  file.Save({900, 700, true});
  EXPECT_EQ(file.Load(), (WindowState{900, 700, true}));
  // Differs from the first state in every field, so a value left over from the earlier save would
  // show.
  file.Save({1000, 640, false});
  EXPECT_EQ(file.Load(), (WindowState{1000, 640, false}));
  // The word struct is needed here, because the function stat hides the type of the same name.
  struct stat status {};
  ASSERT_EQ(stat(file.Path().c_str(), &status), 0);
  // The mask drops the file type bits, leaving the permissions: the owner may read and write,
  // others nothing.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // The folder may hold one entry, the state file itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary left";

  // Damaged: ignored, and the next save puts a good file in its place.
  tavrone::testing::WriteFile(file.Path(), "[Window]\nwidth=10");
  EXPECT_EQ(file.Load(), std::nullopt);
  file.Save({800, 600, false});
  EXPECT_EQ(file.Load(), (WindowState{800, 600, false}));

  // A link in the file's place is never followed, for reading or writing.
  fs::path elsewhere = root.path() / "elsewhere";
  // The target holds a valid state, so when Load gives nothing the link is the reason, not the
  // content.
  tavrone::testing::WriteFile(elsewhere, FormatWindowState({1111, 777, false}));
  // create_symlink fails when the name is already taken.
  fs::remove(file.Path());
  fs::create_symlink(elsewhere, file.Path());
  EXPECT_EQ(file.Load(), std::nullopt);
  // Save has to replace the link itself: the target keeps 1111x777, while Load now reads 800x600
  // from the file's own place.
  file.Save({800, 600, false});
  EXPECT_EQ(tavrone::testing::ReadFile(elsewhere), FormatWindowState({1111, 777, false}));
  EXPECT_EQ(file.Load(), (WindowState{800, 600, false}));
}

}  // namespace
