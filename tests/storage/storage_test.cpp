// The storage operations on a real file system, in a temporary data home.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "platform/core/text.h"
#include "platform/storage/application_data.h"
#include "platform/storage/file_io.h"
#include "platform/storage/in_memory_random_access_stream.h"
#include "tests/support/files.h"
#include "tests/support/platform_errors.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait.h"

namespace {

using namespace platform;
using namespace platform::storage;
using tavrone::testing::ErrorOf;
using tavrone::testing::KernelResolvesFromCacheAlone;
using tavrone::testing::ReadFile;
using tavrone::testing::TemporaryDataHome;
using tavrone::testing::TemporaryFolder;
using tavrone::testing::Wait;
namespace fs = std::filesystem;

void Put(fs::path const& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

unsigned ModeOf(fs::path const& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

IBufferPtr BufferOf(std::string_view text) {
  return Buffer::FromBytes({reinterpret_cast<std::uint8_t const*>(text.data()), text.size()});
}

TEST(LocalFolder, IsTavroneInTheDataHomeMadePrivate) {
  TemporaryDataHome home;
  auto folder = ApplicationData::Current().LocalFolder();
  EXPECT_EQ(Utf16ToUtf8(folder->Path()), home.LocalFolder().string());
  EXPECT_EQ(Utf16ToUtf8(folder->Name()), "tavrone");
  EXPECT_EQ(ModeOf(home.LocalFolder()), 0700u);
}

TEST(LocalFolder, FallsBackToHomeWhenDataHomeIsUnsetOrRelative) {
  TemporaryFolder home;
  std::string old_home = ::getenv("HOME") ? ::getenv("HOME") : "";
  ::setenv("HOME", home.path().c_str(), 1);
  for (char const* data_home : {static_cast<char const*>(nullptr), "relative/dir", ""}) {
    if (data_home) {
      ::setenv("XDG_DATA_HOME", data_home, 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    auto folder = ApplicationData::Current().LocalFolder();
    EXPECT_EQ(Utf16ToUtf8(folder->Path()), (home.path() / ".local/share/tavrone").string());
  }
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", old_home.c_str(), 1);
  EXPECT_EQ(ModeOf(home.path() / ".local"), 0700u);
  EXPECT_EQ(ModeOf(home.path() / ".local/share/tavrone"), 0700u);
}

TEST(LocalFolder, ReportsTheSystemsMessageWithThePathWhenItCannotBeMade) {
  TemporaryFolder base;
  Put(base.path() / "file", "x");
  ::setenv("XDG_DATA_HOME", (base.path() / "file").c_str(), 1);
  EXPECT_EQ(ErrorOf([] { ApplicationData::Current().LocalFolder(); }),
            (base.path() / "file").string() + ": Not a directory");
  ::unsetenv("XDG_DATA_HOME");
}

TEST(StorageFolder, CreatesWritesAndReadsPrivateFiles) {
  TemporaryDataHome home;
  auto folder = ApplicationData::Current().LocalFolder();
  auto file = Wait(folder->CreateFileAsync(u"theme.dat", CreationCollisionOption::ReplaceExisting));
  EXPECT_EQ(ModeOf(home.LocalFolder() / "theme.dat"), 0600u);
  EXPECT_EQ(Utf16ToUtf8(file->Name()), "theme.dat");
  EXPECT_EQ(Utf16ToUtf8(file->Path()), (home.LocalFolder() / "theme.dat").string());

  Wait(FileIO::WriteBufferAsync(file, BufferOf("dark and long")));
  Wait(FileIO::WriteBufferAsync(file, BufferOf("light")));
  EXPECT_EQ(ReadFile(home.LocalFolder() / "theme.dat"), "light");
  EXPECT_EQ(BufferText(*Wait(FileIO::ReadBufferAsync(file))), "light");

  // ReplaceExisting starts the file afresh; FailIfExists leaves it alone.
  Wait(folder->CreateFileAsync(u"theme.dat", CreationCollisionOption::ReplaceExisting));
  EXPECT_EQ(ReadFile(home.LocalFolder() / "theme.dat"), "");
  Put(home.LocalFolder() / "theme.dat", "kept");
  EXPECT_EQ(ErrorOf([&] {
              Wait(folder->CreateFileAsync(u"theme.dat", CreationCollisionOption::FailIfExists));
            }),
            "File exists");
  Wait(folder->CreateFileAsync(u"theme.dat", CreationCollisionOption::OpenIfExists));
  EXPECT_EQ(ReadFile(home.LocalFolder() / "theme.dat"), "kept");

  // An empty file reads as an empty buffer.
  auto empty = Wait(folder->CreateFileAsync(u"empty", CreationCollisionOption::FailIfExists));
  EXPECT_EQ(Wait(FileIO::ReadBufferAsync(empty))->Length(), 0u);
}

TEST(StorageFolder, FindsFilesAndFoldersAndNothing) {
  TemporaryDataHome home;
  auto folder = ApplicationData::Current().LocalFolder();
  Put(home.LocalFolder() / "a.dat", "A");
  fs::create_directory(home.LocalFolder() / "b.dat");

  EXPECT_FALSE(Wait(folder->TryGetItemAsync(u"missing.dat")));

  auto file_item = Wait(folder->TryGetItemAsync(u"a.dat"));
  ASSERT_TRUE(file_item);
  EXPECT_TRUE(file_item->IsOfType(StorageItemTypes::File));
  EXPECT_EQ(BufferText(*Wait(FileIO::ReadBufferAsync(file_item.as<StorageFile>()))), "A");

  auto folder_item = Wait(folder->TryGetItemAsync(u"b.dat"));
  ASSERT_TRUE(folder_item);
  EXPECT_TRUE(folder_item->IsOfType(StorageItemTypes::Folder));
  EXPECT_EQ(ErrorOf([&] { folder_item.as<StorageFile>(); }), "No such interface supported");
}

TEST(StorageFolder, RefusesNamesThatLeaveTheFolder) {
  TemporaryDataHome home;
  auto folder = ApplicationData::Current().LocalFolder();
  std::u16string const names[] = {u"", u".", u"..", u"../x", u"a/b", std::u16string(u"a\0b", 3)};
  for (auto const& name : names) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    EXPECT_EQ(ErrorOf([&] {
                Wait(folder->CreateFileAsync(name, CreationCollisionOption::ReplaceExisting));
              }),
              "The filename, directory name, or volume label syntax is incorrect.");
    EXPECT_EQ(ErrorOf([&] { Wait(folder->TryGetItemAsync(name)); }),
              "The filename, directory name, or volume label syntax is incorrect.");
  }
}

TEST(StorageFolder, NeverFollowsAPlantedLink) {
  TemporaryDataHome home;
  TemporaryFolder elsewhere;
  auto folder = ApplicationData::Current().LocalFolder();
  Put(elsewhere.path() / "target", "outside");
  fs::create_symlink(elsewhere.path() / "target", home.LocalFolder() / "key.dat");
  fs::create_directory_symlink(elsewhere.path(), home.LocalFolder() / "dir.dat");

  auto item = Wait(folder->TryGetItemAsync(u"key.dat"));
  ASSERT_TRUE(item);
  auto file = item.as<StorageFile>();
  EXPECT_EQ(ErrorOf([&] { Wait(FileIO::ReadBufferAsync(file)); }),
            "Too many levels of symbolic links");
  EXPECT_EQ(ErrorOf([&] { Wait(FileIO::WriteBufferAsync(file, BufferOf("in"))); }),
            "Too many levels of symbolic links");
  EXPECT_EQ(ErrorOf([&] {
              Wait(folder->CreateFileAsync(u"key.dat", CreationCollisionOption::ReplaceExisting));
            }),
            "Too many levels of symbolic links");
  // A link to a folder is not entered either.
  EXPECT_TRUE(Wait(folder->TryGetItemAsync(u"dir.dat"))->IsOfType(StorageItemTypes::File));

  Wait(item->DeleteAsync(StorageDeleteOption::PermanentDelete));
  Wait(Wait(folder->TryGetItemAsync(u"dir.dat"))->DeleteAsync(StorageDeleteOption::PermanentDelete));
  EXPECT_FALSE(fs::exists(fs::symlink_status(home.LocalFolder() / "key.dat")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(home.LocalFolder() / "dir.dat")));
  EXPECT_EQ(ReadFile(elsewhere.path() / "target"), "outside");
}

TEST(StorageItem, DeleteRemovesFilesAndWholeFoldersButNotWhatLinksPointTo) {
  TemporaryDataHome home;
  TemporaryFolder elsewhere;
  Put(elsewhere.path() / "keep", "keep");
  auto folder = ApplicationData::Current().LocalFolder();
  Put(home.LocalFolder() / "a.dat", "A");
  fs::create_directories(home.LocalFolder() / "b.dat/inner/deeper");
  Put(home.LocalFolder() / "b.dat/inner/deeper/file", "x");
  fs::create_directory_symlink(elsewhere.path(), home.LocalFolder() / "b.dat/inner/link");

  Wait(Wait(folder->TryGetItemAsync(u"a.dat"))->DeleteAsync(StorageDeleteOption::PermanentDelete));
  Wait(Wait(folder->TryGetItemAsync(u"b.dat"))->DeleteAsync(StorageDeleteOption::PermanentDelete));
  EXPECT_FALSE(fs::exists(home.LocalFolder() / "a.dat"));
  EXPECT_FALSE(fs::exists(home.LocalFolder() / "b.dat"));
  EXPECT_EQ(ReadFile(elsewhere.path() / "keep"), "keep");

  // Deleting what is already gone is the system's error.
  auto file = Wait(folder->CreateFileAsync(u"c.dat", CreationCollisionOption::FailIfExists));
  Wait(file->DeleteAsync(StorageDeleteOption::PermanentDelete));
  EXPECT_EQ(ErrorOf([&] { Wait(file->DeleteAsync(StorageDeleteOption::PermanentDelete)); }),
            "No such file or directory");
}

TEST(StorageItem, RenameReplacesOrKeepsTheTarget) {
  TemporaryDataHome home;
  auto folder = ApplicationData::Current().LocalFolder();
  Put(home.LocalFolder() / "old.dat", "old");
  auto file = Wait(folder->CreateFileAsync(u"new.tmp", CreationCollisionOption::FailIfExists));
  Wait(FileIO::WriteBufferAsync(file, BufferOf("new")));

  EXPECT_EQ(ErrorOf([&] { Wait(file->RenameAsync(u"old.dat", NameCollisionOption::FailIfExists)); }),
            "File exists");
  Wait(file->RenameAsync(u"old.dat", NameCollisionOption::ReplaceExisting));
  EXPECT_EQ(ReadFile(home.LocalFolder() / "old.dat"), "new");
  EXPECT_FALSE(fs::exists(home.LocalFolder() / "new.tmp"));
  EXPECT_EQ(Utf16ToUtf8(file->Name()), "old.dat");
  EXPECT_EQ(BufferText(*Wait(FileIO::ReadBufferAsync(file))), "new");
}

TEST(StorageFile, FromAPathKnowsItsNameAndType) {
  struct Case {
    char const* name;
    char const* type;
  } const cases[] = {
      {"photo.JPG", ".JPG"}, {"archive.tar.gz", ".gz"}, {"noext", ""},
      {"Grüße.png", ".png"}, {"trailing.", "."},
  };
  TemporaryFolder dir;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path path = dir.path() / c.name;
    Put(path, "x");
    auto file = Wait(StorageFile::GetFileFromPathAsync(Utf8ToUtf16(path.string())));
    EXPECT_EQ(Utf16ToUtf8(file->Name()), c.name);
    EXPECT_EQ(Utf16ToUtf8(file->FileType()), c.type);
    EXPECT_EQ(Utf16ToUtf8(file->Path()), path.string());
  }
  EXPECT_EQ(ErrorOf([&] {
              Wait(StorageFile::GetFileFromPathAsync(Utf8ToUtf16((dir.path() / "none").string())));
            }),
            "No such file or directory");
  EXPECT_EQ(ErrorOf([&] {
              Wait(StorageFile::GetFileFromPathAsync(Utf8ToUtf16(dir.path().string())));
            }),
            "Is a directory");
}

TEST(StorageFile, OpenReadAsyncGivesASeekableStream) {
  TemporaryFolder dir;
  Put(dir.path() / "data.bin", "0123456789");
  auto file = StorageFile::FromNativePath((dir.path() / "data.bin").string());
  EXPECT_EQ(BufferText(*Wait(FileIO::ReadBufferAsync(file))), "0123456789");

  auto stream = Wait(file->OpenReadAsync());
  EXPECT_EQ(stream->Size(), 10u);
  EXPECT_TRUE(stream->CanRead());
  EXPECT_FALSE(stream->CanWrite());
  auto buffer = make<Buffer>(4);
  EXPECT_EQ(BufferText(*Wait(stream->ReadAsync(buffer, 4, InputStreamOptions::None))), "0123");
  EXPECT_EQ(BufferText(*Wait(stream->ReadAsync(buffer, 4, InputStreamOptions::None))), "4567");
  EXPECT_EQ(BufferText(*Wait(stream->ReadAsync(buffer, 4, InputStreamOptions::None))), "89");
  EXPECT_EQ(Wait(stream->ReadAsync(buffer, 4, InputStreamOptions::None))->Length(), 0u);
  stream->Seek(7);
  EXPECT_EQ(stream->Position(), 7u);
  EXPECT_EQ(BufferText(*Wait(stream->ReadAsync(buffer, 2, InputStreamOptions::None))), "78");
  EXPECT_EQ(ErrorOf([&] { stream->ReadAsync(buffer, 5, InputStreamOptions::None); }),
            "The parameter is incorrect.");
}

TEST(InMemoryRandomAccessStream, GrowsWithEachWriteAndReadsBack) {
  auto stream = make<InMemoryRandomAccessStream>();
  EXPECT_EQ(stream->Size(), 0u);
  EXPECT_EQ(Wait(stream->WriteAsync(BufferOf("hello "))), 6u);
  std::string_view world = "world";
  stream->Write({reinterpret_cast<std::uint8_t const*>(world.data()), world.size()});
  EXPECT_EQ(stream->Size(), 11u);
  EXPECT_EQ(stream->Position(), 11u);

  stream->Seek(0);
  auto buffer = make<Buffer>(64);
  EXPECT_EQ(BufferText(*Wait(stream->ReadAsync(buffer, 64, InputStreamOptions::None))),
            "hello world");
  EXPECT_EQ(Wait(stream->ReadAsync(buffer, 64, InputStreamOptions::None))->Length(), 0u);

  // Overwriting in the middle keeps the size; writing past the end fills the
  // gap with zeros.
  stream->Seek(0);
  Wait(stream->WriteAsync(BufferOf("J")));
  stream->Seek(13);
  Wait(stream->WriteAsync(BufferOf("!")));
  stream->Seek(0);
  EXPECT_EQ(BufferText(*Wait(stream->ReadAsync(buffer, 64, InputStreamOptions::None))),
            std::string("Jello world\0\0!", 14));
}

TEST(Buffer, HoldsUpToItsCapacity) {
  auto buffer = make<Buffer>(3);
  EXPECT_EQ(buffer->Capacity(), 3u);
  EXPECT_EQ(buffer->Length(), 0u);
  buffer->Length(3);
  EXPECT_EQ(ErrorOf([&] { buffer->Length(4); }), "The parameter is incorrect.");
  EXPECT_EQ(BufferText(*BufferOf("abc")), "abc");
  EXPECT_EQ(BufferOf("")->Length(), 0u);
}

}  // namespace

namespace {

// A buffer over a vector or a string holds those very bytes, with the usual
// length rules; an empty one still has somewhere to point.
TEST(Buffer, AdoptsAVectorOrAStringWithoutCopying) {
  std::vector<std::uint8_t> vector{1, 2, 3};
  std::uint8_t const* vector_bytes = vector.data();
  IBufferPtr from_vector = Buffer::Adopt(std::move(vector));
  EXPECT_EQ(from_vector->data(), vector_bytes);
  EXPECT_EQ(from_vector->Length(), 3u);
  EXPECT_EQ(from_vector->Capacity(), 3u);
  from_vector->Length(1);
  EXPECT_EQ(from_vector->Length(), 1u);
  EXPECT_THROW(from_vector->Length(4), PlatformError);

  std::string text(1000, 'x');
  char const* text_bytes = text.data();
  IBufferPtr from_string = Buffer::Adopt(std::move(text));
  EXPECT_EQ(reinterpret_cast<char const*>(from_string->data()), text_bytes);
  EXPECT_EQ(BufferText(*from_string), std::string(1000, 'x'));

  IBufferPtr empty = Buffer::Adopt(std::string());
  EXPECT_NE(empty->data(), nullptr);
  EXPECT_EQ(empty->Length(), 0u);
}

// Text adopted into a buffer comes back out without a copy, up to the
// buffer's length, only from its one handle; anything else stays as it is.
TEST(Buffer, GivesAdoptedTextBackOnlyFromItsOneHandle) {
  std::string text(1000, 't');
  char const* text_bytes = text.data();
  IBufferPtr buffer = Buffer::Adopt(std::move(text));
  buffer->Length(600);
  IBufferPtr second = buffer;
  EXPECT_FALSE(Buffer::TakeText(buffer)) << "taken while another handle holds it";
  EXPECT_TRUE(buffer);
  second = nullptr;
  std::optional<std::string> taken = Buffer::TakeText(buffer);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->data(), text_bytes);
  EXPECT_EQ(*taken, std::string(600, 't'));
  EXPECT_FALSE(buffer);

  for (IBufferPtr other : {BufferOf("copied"), Buffer::Adopt(std::vector<std::uint8_t>{1, 2})}) {
    EXPECT_FALSE(Buffer::TakeText(other));
    EXPECT_TRUE(other);
  }
}

// What the kernel's caches hold is read where it is asked; a file over the
// limit of such reads is read on the pool, and so is one whose bytes are only
// on the disk (unless the disk answered before the read looked again). All
// read the same.
TEST(FileIO, ReadsFromTheCachesAtOnceAndTheRestOnThePool) {
  TemporaryDataHome home;
  platform::InitializeMultiThreaded();
  auto folder = ApplicationData::Current().LocalFolder();
  if (!KernelResolvesFromCacheAlone()) GTEST_SKIP() << "no openat2() with RESOLVE_CACHED";
  struct Case {
    char const* name;
    std::size_t size;
    bool drop_pages;
    std::optional<bool> on_pool;  // unset: either
  } const cases[] = {
      {"cached", 200000, false, false},
      {"over 1 MiB", (1 << 20) + 1, false, true},
      {"only on the disk", 200000, true, std::nullopt},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    std::string content(c.size, 'c');
    Put(home.LocalFolder() / "item.dat", content);
    // Flushed, so that no write-back of the pages is under way when they are
    // read: a page locked for it would make a read that must not wait go to
    // the pool.
    int fd = ::open((home.LocalFolder() / "item.dat").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::fsync(fd);
    if (c.drop_pages) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    auto file = Wait(folder->TryGetItemAsync(u"item.dat")).as<StorageFile>();
    auto [reading, done_on_return] =
        tavrone::testing::StartWithThePoolHeld([&] { return FileIO::ReadBufferAsync(file); });
    EXPECT_EQ(BufferText(*Wait(reading)), content);
    if (c.on_pool) {
      EXPECT_EQ(done_on_return, !*c.on_pool);
    }
  }
  platform::Uninitialize();
}

}  // namespace
