/*
 * Checks file access confined to a document and a cache folder, using real files below the test
 * temp folder. The PathNames tests cover the step from URI to path names and back. The fixture
 * tests then drive AppFolders through file URIs and look at the disk directly with Slurp, Put and
 * std::filesystem, so a wrong result can't be hidden by the code under test. Failures surface as
 * FileError, which Outcome turns into a code and message to compare. Each fixture test starts from
 * a freshly built tree that holds two links and a FIFO in the document folder.
 */
#include "platform/storage/app_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace platform::storage {
namespace {

namespace fs = std::filesystem;

// Reads the disk without going through AppFolders. A file that can't be opened also gives "", so
// an empty result does not prove that the file exists.
std::string Slurp(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// bytes are written out before the next line runs.
void Put(fs::path const& path, std::string const& text) { std::ofstream(path, std::ios::binary) << text; }

// The code a call fails with, and its message; "" when it succeeds.
struct Failed {
  std::string code;
  std::string message;
};

// Only FileError is caught; another exception escapes and fails the test. The call runs in place,
// so an EXPECT inside it still reports to the current test.
Failed Outcome(std::function<void()> const& call) {
  try {
    call();
  } catch (FileError const& error) {
    return {error.code(), error.what()};
  }
  return {};
}

// A document and a cache folder, and beside them a folder of someone else's
// with a secret in it, which no call may read, change or list.
class AppFilesTest : public ::testing::Test {
 protected:
  // The order matters: "documents" is not created here, so the AppFolders constructor has to have
  // made it before the links and the FIFO can be placed inside it.
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's tree. Tests
    // within one process share the path, which is why it is cleared first here and again in
    // TearDown.
    base_ = fs::path(::testing::TempDir()) / ("app_files_" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_ / "outside");
    Put(base_ / "outside" / "secret", "secret");
    // Its name starts as the document folder's does.
    fs::create_directories(base_ / "documents-other");
    // A check that compared only the leading characters of the path would take "documents-other"
    // for something inside "documents".
    Put(base_ / "documents-other" / "note", "other");
    folders_.emplace((base_ / "documents").string(), (base_ / "cache").string());
    doc_ = folders_->DocumentUri();
    fs::create_symlink(base_ / "outside", base_ / "documents" / "folder-link");
    fs::create_symlink(base_ / "outside" / "secret", base_ / "documents" / "file-link");
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without the FIFO
    // it may rely on.
    ASSERT_EQ(::mkfifo((base_ / "documents" / "fifo").c_str(), 0600), 0);
  }
  void TearDown() override {
    folders_.reset();
    fs::remove_all(base_);
  }

  // Valid only while folders_ is filled, from SetUp until TearDown resets it.
  AppFolders const& F() const { return *folders_; }
  fs::path Doc() const { return base_ / "documents"; }
  // Does no percent-encoding, so it suits only paths made of plain characters; names with spaces,
  // "%" or "#" go through UriOf.
  std::string Uri(fs::path const& path) const { return "file://" + path.string(); }

  fs::path base_;
  std::optional<AppFolders> folders_;
  // Ends in "/", so a test appends a relative name directly.
  std::string doc_;
};

// Names are split first and decoded once: "a%25b" gives "a%b", and "%2F" is refused because it
// would put a slash inside a name. A ".." is refused even where it would stay harmless, as in
// "/a/../b", and "%2E%2E" counts as the same thing. Empty and "." parts are dropped, as are the
// query and the fragment.
TEST(PathNames, DecodesEachNameAndRefusesWhatCouldClimbOrHide) {
  using Names = std::vector<std::string>;
  struct Case {
    char const* uri;
    Names names;  // empty with refused
    bool refused;
  } const cases[] = {
      {"file:///a/b", {"a", "b"}, false},
      {"file:///a//b/./c/", {"a", "b", "c"}, false},
      {"file://localhost/a", {"a"}, false},
      {"file:///a%20b/%C3%A9t%C3%A9", {"a b", "\xC3\xA9t\xC3\xA9"}, false},
      {"file:///a%25b", {"a%b"}, false},
      {"file:///notes.txt?x=1#top", {"notes.txt"}, false},
      {"file:///", {}, false},
      {"file:///a/../b", {}, true},
      {"file:///a/%2E%2E/b", {}, true},
      {"file:///a%2Fb", {}, true},
      {"file:///a%00b", {}, true},
      {"file:///a%4", {}, true},
      {"file:///a%zz", {}, true},
      {"file://server/share/a", {}, true},
      {"/a/b", {}, true},
      {"https://example.com/a", {}, true},
      {"content://media/1", {}, true},
  };
  for (Case const& c : cases) {
    // When PathNames throws, the comparison is never reached, so the names of a refused row play
    // no part.
    Failed failed = Outcome([&] { EXPECT_EQ(PathNames(c.uri), c.names) << c.uri; });
    EXPECT_EQ(failed.code, c.refused ? "ERR_MISSING_PERMISSION" : "") << c.uri;
    if (c.refused) {
      EXPECT_NE(failed.message.find(c.uri), std::string::npos) << failed.message;
    }
  }
}

TEST(PathNames, UriOfEncodesWhatANameHoldsAndPathNamesGivesItBack) {
  // "#" and "?" must be encoded or PathNames would cut the name there, and "%" or it would be
  // decoded a second time. The last name is not valid UTF-8, which shows that encoding works byte
  // by byte.
  std::vector<std::string> names = {"a b", "50%", "x#y?z", "\xC3\xA9", "\x01\xFF"};
  std::string uri = UriOf("/home/u", names, false);
  EXPECT_EQ(uri, "file:///home/u/a%20b/50%25/x%23y%3Fz/%C3%A9/%01%FF");
  std::vector<std::string> back = PathNames(uri);
  // PathNames gives the whole absolute path, so the parts of the root "/home/u" come before the
  // names that were passed in.
  std::vector<std::string> expected = {"home", "u"};
  expected.insert(expected.end(), names.begin(), names.end());
  EXPECT_EQ(back, expected);
  // The last argument marks a folder, which adds the closing slash.
  EXPECT_EQ(UriOf("/home/u", {"d"}, true), "file:///home/u/d/");
}

TEST_F(AppFilesTest, NothingOutsideTheTwoFoldersIsReachedThroughAnyCall) {
  std::string outside = Uri(base_ / "outside" / "secret");
  std::string sibling = Uri(base_ / "documents-other" / "note");
  // The text of this URI lies inside the document folder; only following the link leads out.
  // Comparing path strings would let it through.
  std::string through_link = doc_ + "folder-link/secret";
  std::string file_link = doc_ + "file-link";
  // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would hang
  // the test instead of failing it.
  std::string fifo = doc_ + "fifo";
  std::string climbing = doc_ + "../outside/secret";
  struct Case {
    char const* what;
    std::function<void()> call;
  } const cases[] = {
      {"read a path outside", [&] { F().Read(outside); }},
      {"read /etc/passwd", [&] { F().Read("file:///etc/passwd"); }},
      {"read a sibling whose name starts as the folder's", [&] { F().Read(sibling); }},
      {"read with ..", [&] { F().Read(climbing); }},
      {"read through a link to a folder outside", [&] { F().Read(through_link); }},
      {"read a link to a file outside", [&] { F().Read(file_link); }},
      {"read a FIFO (without waiting for a writer)", [&] { F().Read(fifo); }},
      {"write through a link", [&] { F().Write(doc_ + "folder-link/new", "x", false); }},
      {"write onto a link", [&] { F().Write(file_link, "changed", false); }},
      {"append onto a link", [&] { F().Write(file_link, "more", true); }},
      {"write outside", [&] { F().Write(Uri(base_ / "outside" / "new"), "x", false); }},
      {"create a file through a link", [&] { F().CreateFile(doc_ + "folder-link/new", {}); }},
      {"create folders through a link",
       [&] { F().CreateDirectory(doc_ + "folder-link/a/b", {.intermediates = true}); }},
      {"list through a link", [&] { F().List(doc_ + "folder-link/"); }},
      {"list a folder outside", [&] { F().List(Uri(base_ / "outside")); }},
      {"delete through a link", [&] { F().Delete(through_link); }},
      {"delete outside", [&] { F().Delete(outside); }},
      {"copy from a link", [&] { F().Copy(file_link, doc_ + "copy", false); }},
      {"copy from outside", [&] { F().Copy(outside, doc_ + "copy", false); }},
      {"copy to outside", [&] { F().Copy(doc_ + "fifo", Uri(base_ / "outside" / "copy"), false); }},
      {"move in from outside", [&] { F().Move(outside, doc_ + "moved", false); }},
      {"size through a link", [&] { F().Size(through_link); }},
      {"info outside", [&] { F().Info(outside); }},
  };
  // Each refusal must also carry a URI in its message, so that a caller can tell which path was
  // meant.
  for (Case const& c : cases) {
    Failed failed = Outcome(c.call);
    EXPECT_EQ(failed.code, "ERR_MISSING_PERMISSION") << c.what << ": " << failed.message;
    EXPECT_NE(failed.message.find("file://"), std::string::npos) << c.what << ": " << failed.message;
  }
  EXPECT_EQ(Slurp(base_ / "outside" / "secret"), "secret");
  EXPECT_EQ(Slurp(base_ / "documents-other" / "note"), "other");
  // Unchanged contents are not enough: a "new" or "copy" file created by one of the calls would
  // show up in this listing.
  std::vector<std::string> outside_now;
  for (auto const& entry : fs::directory_iterator(base_ / "outside")) outside_now.push_back(entry.path().filename());
  EXPECT_EQ(outside_now, std::vector<std::string>{"secret"});
  // A link is an entry of the folder's own: deleting it removes the link alone.
  F().Delete(file_link);
  // is_symlink looks at the link itself, whereas exists would follow it to the target.
  EXPECT_FALSE(fs::is_symlink(Doc() / "file-link"));
  EXPECT_EQ(Slurp(base_ / "outside" / "secret"), "secret");
}

TEST_F(AppFilesTest, RefusalsSayWhatWasRefusedAndWhy) {
  Failed outside = Outcome([&] { F().Read("file:///etc/passwd"); });
  EXPECT_EQ(outside.message,
            "Missing permission for uri: file:///etc/passwd (it is outside the app's document and cache folders)");
  Failed link = Outcome([&] { F().Read(doc_ + "folder-link/secret"); });
  // The message names the part of the path that is the link, not the file asked for at its end.
  EXPECT_EQ(link.message,
            "Missing permission for uri: " + doc_ + "folder-link/secret ('folder-link' on its way is a link)");
  Failed fifo = Outcome([&] { F().Read(doc_ + "fifo"); });
  EXPECT_EQ(fifo.message, "Missing permission for uri: " + doc_ + "fifo (it is not a regular file)");
}

TEST_F(AppFilesTest, FilesAreWrittenReadListedCopiedMovedAndDeleted) {
  std::string notes = doc_ + "notes.txt";
  F().CreateFile(notes, {});
  EXPECT_EQ(F().Info(notes).type, EntryType::File);
  EXPECT_EQ(F().Read(notes), "");
  F().Write(notes, "hello", false);
  F().Write(notes, ", world", true);
  EXPECT_EQ(F().Read(notes), "hello, world");
  // "hello" is 5 bytes and the appended ", world" 7, which makes 12.
  EXPECT_EQ(F().Info(notes).size, 12u);
  // The digest md5sum gives.
  EXPECT_EQ(F().Md5(notes), "e4d7f1b4ed2e42d15898f4b27b019da4");
  EXPECT_EQ(Outcome([&] { F().Md5(doc_ + "fifo"); }).code, "ERR_MISSING_PERMISSION");
  // The length is given because the leading NUL would otherwise end the string at once and leave
  // it empty.
  std::string binary("\0\x01\xFF\n", 4);
  F().Write(doc_ + "bytes.bin", binary, false);
  EXPECT_EQ(Slurp(Doc() / "bytes.bin"), binary);

  std::string cache = folders_->CacheUri();
  F().CreateDirectory(cache + "a/b", {.intermediates = true});
  F().Copy(notes, cache + "a/b/copy.txt", false);
  F().Move(doc_ + "bytes.bin", cache + "a/moved.bin", false);
  // Info reports a missing entry as EntryType::None instead of throwing, which lets it serve as an
  // existence check.
  EXPECT_EQ(F().Info(doc_ + "bytes.bin").type, EntryType::None);
  EXPECT_EQ(F().Read(cache + "a/moved.bin"), binary);
  // The size of a folder counts what lies below it at any depth: 12 bytes in b/copy.txt and 4 in
  // moved.bin.
  EXPECT_EQ(F().Size(cache + "a/"), 12u + 4u);
  std::vector<ListEntry> listed = F().List(cache + "a");
  ASSERT_EQ(listed.size(), 2u);
  // A listed folder's URI ends in "/" and a file's does not. The checks by index also rely on "b"
  // coming before "moved.bin".
  EXPECT_EQ(listed[0].uri, cache + "a/b/");
  EXPECT_TRUE(listed[0].is_directory);
  EXPECT_EQ(listed[1].uri, cache + "a/moved.bin");
  EXPECT_FALSE(listed[1].is_directory);

  // A folder copied whole, then deleted with what it holds.
  F().Copy(cache + "a/", doc_ + "a-copy", false);
  EXPECT_EQ(F().Read(doc_ + "a-copy/b/copy.txt"), "hello, world");
  F().Delete(cache + "a/");
  EXPECT_EQ(F().Info(cache + "a/").type, EntryType::None);
  EXPECT_FALSE(fs::exists(base_ / "cache" / "a"));
}

TEST_F(AppFilesTest, OddNamesRoundTripThroughTheirListedUris) {
  for (std::string name : {"with space.txt", "50%.txt", "hash#and?query", "\xC3\xA9t\xC3\xA9.txt", "-dash", ".hidden"}) {
    std::string uri = UriOf((base_ / "cache").string(), {name}, false);
    F().Write(uri, name, false);
    // The name on disk must be the decoded one; a file stored as "50%25.txt" would read back as ""
    // here.
    EXPECT_EQ(Slurp(base_ / "cache" / name), name);
  }
  for (ListEntry const& entry : F().List(folders_->CacheUri())) {
    // Each file holds its own name, so reading through the listed URI shows that the URI leads to
    // the very file it names.
    std::string name = fs::path(PathNames(entry.uri).back()).string();
    EXPECT_EQ(F().Read(entry.uri), name) << entry.uri;
  }
  // One entry for each name written, so ".hidden" is listed too.
  EXPECT_EQ(F().List(folders_->CacheUri()).size(), 6u);
}

// The refused calls share one file "f" and one folder "d/" and run in table order, so each must
// leave both as they were for the next row.
TEST_F(AppFilesTest, CreatingAndRelocatingKeepThePackagesRules) {
  std::string file = doc_ + "f";
  std::string folder = doc_ + "d/";
  F().CreateFile(file, {});
  F().CreateDirectory(folder, {});
  struct Case {
    char const* what;
    std::function<void()> call;
    char const* code;
  } const cases[] = {
      {"a file again", [&] { F().CreateFile(file, {}); }, "ERR_FILE_ALREADY_EXISTS"},
      {"a file where a folder is", [&] { F().CreateFile(doc_ + "d", {.overwrite = true}); }, "ERR_INVALID_TYPE_FILE"},
      {"a folder where a file is", [&] { F().CreateDirectory(file, {}); }, "ERR_INVALID_TYPE_DIRECTORY"},
      {"a folder again", [&] { F().CreateDirectory(folder, {}); }, "ERR_FILE_ALREADY_EXISTS"},
      {"a file in a missing folder", [&] { F().CreateFile(doc_ + "none/f", {}); }, "ERR_UNABLE_TO_CREATE"},
      {"reading a missing file", [&] { F().Read(doc_ + "none"); }, "ERR_FILE_NOT_EXISTS"},
      {"reading a folder", [&] { F().Read(folder); }, "ERR_INVALID_TYPE_FILE"},
      {"listing a missing folder", [&] { F().List(doc_ + "none/"); }, "ERR_DIRECTORY_NOT_EXISTS"},
      {"listing a file", [&] { F().List(file); }, "ERR_INVALID_TYPE_DIRECTORY"},
      {"deleting what is not there", [&] { F().Delete(doc_ + "none"); }, "ERR_UNABLE_TO_DELETE"},
      {"deleting the document folder", [&] { F().Delete(doc_); }, "ERR_UNABLE_TO_DELETE"},
      {"copying onto a file", [&] { F().Copy(file, folder, false); }, "ERR_DESTINATION_ALREADY_EXISTS"},
      {"moving onto a file", [&] { F().Move(folder, file, false); }, "ERR_DESTINATION_ALREADY_EXISTS"},
      {"copying a folder into itself", [&] { F().Copy(folder, doc_ + "d/inner", false); }, "ERR_UNABLE_TO_COPY"},
      {"a name the module's own writes use", [&] { F().Write(doc_ + ".~tavrone-1", "x", false); },
       "ERR_MISSING_PERMISSION"},
  };
  for (Case const& c : cases) EXPECT_EQ(Outcome(c.call).code, c.code) << c.what;
  // From here on the calls run outside Outcome, so a FileError fails the test. The first two
  // repeat refused rows with the option that permits them.
  F().CreateDirectory(folder, {.idempotent = true});
  F().CreateFile(file, {.overwrite = true});
  F().Write(file, "new", false);
  // Nothing is at "d/f" yet, so this copy needs no overwrite; the same copy again does, and so
  // does the move back onto "f".
  F().Copy(file, doc_ + "d/f", false);
  F().Copy(file, doc_ + "d/f", true);
  F().Move(doc_ + "d/f", file, true);
  EXPECT_EQ(F().Read(file), "new");
}

TEST_F(AppFilesTest, AWriteReplacesTheFileWholeAndLeavesNothingBehind) {
  std::string notes = doc_ + "notes.txt";
  F().Write(notes, "old content", false);
  // A reader that opened the file before the write still reads the old
  // content whole: the new one is another file, renamed over the name.
  int reader = ::open((Doc() / "notes.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  F().Write(notes, "new", false);
  char buffer[32] = {};
  // "old content" is 11 bytes, and the zeroed buffer leaves a terminator after them for the string
  // comparison.
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 11);
  EXPECT_STREQ(buffer, "old content");
  ::close(reader);
  EXPECT_EQ(F().Read(notes), "new");
  for (auto const& entry : fs::directory_iterator(Doc())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".~")) << entry.path();
  }
  // A temporary file a killed writer left is not the app's to see, and the
  // next run clears it once no writer can be at it any more.
  Put(Doc() / ".~tavrone-0123456789abcdef", "half");
  Put(Doc() / ".~tavrone-fresh", "being written");
  // Both leftovers are hidden from the listing, whatever their age.
  for (ListEntry const& entry : F().List(doc_)) EXPECT_EQ(entry.uri.find(".~tavrone-"), std::string::npos);
  fs::last_write_time(Doc() / ".~tavrone-0123456789abcdef",
                      fs::file_time_type::clock::now() - std::chrono::minutes(2));
  // Building AppFolders again stands for the next run, since the clearing happens in the
  // constructor. Only the file aged by two minutes goes; the fresh one might still have a writer.
  folders_.emplace((base_ / "documents").string(), (base_ / "cache").string());
  EXPECT_FALSE(fs::exists(Doc() / ".~tavrone-0123456789abcdef"));
  EXPECT_TRUE(fs::exists(Doc() / ".~tavrone-fresh"));
}

TEST_F(AppFilesTest, AWriteInAFolderBelowLeavesNothingBesideTheFile) {
  F().CreateDirectory(doc_ + "a/b/", {.intermediates = true});
  F().Write(doc_ + "a/b/f.txt", "one", false);
  // Appending is checked as well as the first write, since either could leave a temporary file
  // next to the target.
  F().Write(doc_ + "a/b/f.txt", "two", true);
  F().Copy(doc_ + "a/", doc_ + "c", false);
  std::vector<std::string> below;
  for (auto const& entry : fs::recursive_directory_iterator(Doc() / "a")) below.push_back(entry.path().filename());
  for (auto const& entry : fs::recursive_directory_iterator(Doc() / "c")) below.push_back(entry.path().filename());
  // Each tree holds one folder with one file, so the order of the walk is fixed, and a stray file
  // would add an entry.
  EXPECT_EQ(below, (std::vector<std::string>{"b", "f.txt", "b", "f.txt"}));
  EXPECT_EQ(F().Read(doc_ + "c/b/f.txt"), "onetwo");
}

TEST_F(AppFilesTest, SizesAreBoundedWithAClearError) {
  // One byte over the bound, the smallest size that must be refused.
  std::string big(kLargestFile + 1, 'x');
  Failed written = Outcome([&] { F().Write(doc_ + "big", big, false); });
  EXPECT_EQ(written.code, "ERR_FILE_TOO_LARGE");
  EXPECT_NE(written.message.find(doc_ + "big"), std::string::npos) << written.message;
  // The refusal leaves no empty or partial file under the name.
  EXPECT_FALSE(fs::exists(Doc() / "big"));
  F().Write(doc_ + "half", std::string(kLargestFile / 2 + 1, 'x'), false);
  // The bound applies to the resulting file, not to the piece appended. If it were 10, the file
  // would hold 6 bytes and the piece 5: each fits alone, but together they make 11.
  EXPECT_EQ(Outcome([&] { F().Write(doc_ + "half", std::string(kLargestFile / 2, 'x'), true); }).code,
            "ERR_FILE_TOO_LARGE");
  // The refused append must leave the earlier content at its full length.
  EXPECT_EQ(F().Info(doc_ + "half").size, kLargestFile / 2 + 1);
  // One that grew on the disk past the bound, by other means.
  fs::resize_file(Doc() / "half", kLargestFile + 1);
  // Read has to check the size itself, because the file did not reach it through Write.
  EXPECT_EQ(Outcome([&] { F().Read(doc_ + "half"); }).code, "ERR_FILE_TOO_LARGE");
}

}  // namespace
}  // namespace platform::storage
