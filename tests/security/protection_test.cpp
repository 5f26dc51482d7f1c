// Data protection: the blob, the keys and the text conversions, with the
// real key store in a temporary config home.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/core/text.h"
#include "platform/security/bulk_aead.h"
#include "platform/security/cryptographic_buffer.h"
#include "platform/security/data_protection_provider.h"
#include "platform/security/opened_blobs.h"
#include "platform/security/protected_blob.h"
#include "platform/security/protection_key.h"
#include "tests/support/files.h"
#include "tests/support/platform_errors.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait.h"

namespace {

using namespace platform;
using namespace platform::security;
using platform::storage::Buffer;
using platform::storage::BufferBytes;
using platform::storage::BufferText;
using platform::storage::IBufferPtr;
using tavrone::testing::ErrorOf;
using tavrone::testing::ReadFile;
using tavrone::testing::TemporaryDataHome;
using tavrone::testing::TemporaryFolder;
using tavrone::testing::Wait;
namespace fs = std::filesystem;

constexpr char kBadKeyMessage[] = "Key not valid for use in specified state.";
constexpr char kDamagedMessage[] = "The data is invalid.";

IBufferPtr BufferOf(std::string_view text) {
  return Buffer::FromBytes({reinterpret_cast<std::uint8_t const*>(text.data()), text.size()});
}

IBufferPtr Protect(std::string_view plain) {
  auto provider = make<DataProtectionProvider>(u"LOCAL=user");
  return Wait(provider->ProtectAsync(BufferOf(plain)));
}

std::string Unprotect(IBufferPtr blob) {
  auto provider = make<DataProtectionProvider>();
  return std::string(BufferText(*Wait(provider->UnprotectAsync(blob))));
}

unsigned ModeOf(fs::path const& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(DataProtection, RoundTripsAnyBytesIncludingNone) {
  TemporaryDataHome home;
  for (std::string plain : {std::string(), std::string("dark"), std::string("a\0b", 3),
                            std::string(100000, 'x')}) {
    IBufferPtr blob = Protect(plain);
    EXPECT_EQ(blob->Length(), kHeaderSize + plain.size() + kTagSize);
    EXPECT_EQ(Unprotect(blob), plain);
  }
  // A fresh nonce each time: the same value never gives the same bytes.
  EXPECT_NE(BufferText(*Protect("same")), BufferText(*Protect("same")));
}

TEST(DataProtection, BlobDescribesItself) {
  TemporaryDataHome home;
  IBufferPtr blob = Protect("dark");
  std::string_view bytes = BufferText(*blob);
  EXPECT_EQ(bytes.substr(0, 4), "TVPB");
  EXPECT_EQ(bytes[4], 1);
  KeyId id = KeyIdOf(CurrentWorkingKey());
  EXPECT_EQ(bytes.substr(5, 8), std::string_view(reinterpret_cast<char const*>(id.data()), 8));
  EXPECT_EQ(bytes.find("dark"), std::string_view::npos);
}

TEST(DataProtection, RefusesEveryFlippedOrTruncatedByte) {
  TemporaryDataHome home;
  IBufferPtr blob = Protect("a secret value");
  std::string original(BufferText(*blob));
  // The key id bytes name another key when changed; every other change is
  // damage.
  for (std::size_t at = 0; at < original.size(); ++at) {
    for (unsigned char flip : {0x01, 0x80}) {
      std::string changed = original;
      changed[at] = static_cast<char>(changed[at] ^ flip);
      bool in_key_id = at >= 5 && at < 5 + kKeyIdSize;
      SCOPED_TRACE(at);
      EXPECT_EQ(ErrorOf([&] { Unprotect(BufferOf(changed)); }),
                in_key_id ? kBadKeyMessage : kDamagedMessage);
    }
  }
  for (std::size_t length = 0; length < original.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(ErrorOf([&] { Unprotect(BufferOf(original.substr(0, length))); }), kDamagedMessage);
  }
  EXPECT_EQ(ErrorOf([&] { Unprotect(BufferOf(original + "x")); }), kDamagedMessage);
  EXPECT_EQ(Unprotect(BufferOf(original)), "a secret value");
}

// Long values are sealed and opened through libcrypto, short ones through
// libsodium; it is one construction, so libsodium opens what was sealed here
// and the other way round, at every length, and a changed byte is refused
// either way.
TEST(ProtectedBlob, EitherLibraryOpensWhatTheOtherSealed) {
  SecretKey key;
  key.data()[0] = 7;
  std::vector<std::uint8_t> probe(kBulkAeadThreshold + kTagSize);
  std::uint8_t const nonce[kNonceSize] = {1};
  EXPECT_TRUE(BulkSeal(probe, std::span(probe).first(kBulkAeadThreshold), {}, nonce, key.data()))
      << "libcrypto is not there: long values are sealed by libsodium";

  for (std::size_t length : {kBulkAeadThreshold - 1, kBulkAeadThreshold, std::size_t{1} << 20}) {
    SCOPED_TRACE(length);
    std::vector<std::uint8_t> plain(length);
    for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<std::uint8_t>(i * 31 + 7);

    std::vector<std::uint8_t> ours = SealProtectedBlob(plain, key);
    BlobParts parts = ParseProtectedBlob(ours);
    std::vector<std::uint8_t> opened(length);
    unsigned long long size = 0;
    ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(opened.data(), &size, nullptr, parts.sealed.data(),
                                                         parts.sealed.size(), parts.header.data(),
                                                         parts.header.size(), parts.nonce.data(), key.data()),
              0);
    EXPECT_EQ(opened, plain);

    std::vector<std::uint8_t> theirs(ours.begin(), ours.begin() + kHeaderSize);
    randombytes_buf(theirs.data() + kHeaderSize - kNonceSize, kNonceSize);
    theirs.resize(kHeaderSize + length + kTagSize);
    crypto_aead_xchacha20poly1305_ietf_encrypt(theirs.data() + kHeaderSize, &size, plain.data(), length,
                                               theirs.data(), kHeaderSize, nullptr,
                                               theirs.data() + kHeaderSize - kNonceSize, key.data());
    EXPECT_EQ(OpenProtectedBlob(theirs, key), plain);

    for (std::size_t at : {std::size_t{13}, kHeaderSize, kHeaderSize + length / 2, theirs.size() - 1}) {
      SCOPED_TRACE(at);
      std::vector<std::uint8_t> changed = theirs;
      changed[at] ^= 0x01;
      EXPECT_EQ(ErrorOf([&] { OpenProtectedBlob(changed, key); }), kDamagedMessage);
    }
  }
}

TEST(DataProtection, RefusesBlobsOfAnotherMachineUserOrMasterKey) {
  TemporaryDataHome home;
  SecretKey master = LoadOrCreateMasterKey(home.KeyFolder().string());
  std::string machine = ReadMachineId();
  SecretKey other_master;
  other_master.data()[0] = 1;

  struct Case {
    char const* what;
    SecretKey key;
  } const cases[] = {
      {"another machine", DeriveWorkingKey(master, ::getuid(), machine + "0")},
      {"no machine id", DeriveWorkingKey(master, ::getuid(), "")},
      {"another user", DeriveWorkingKey(master, ::getuid() + 1, machine)},
      {"another master key", DeriveWorkingKey(other_master, ::getuid(), machine)},
  };
  std::string plain = "dark";
  std::span<std::uint8_t const> bytes(reinterpret_cast<std::uint8_t const*>(plain.data()), plain.size());
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto blob = SealProtectedBlob(bytes, c.key);
    EXPECT_EQ(ErrorOf([&] { Unprotect(Buffer::FromBytes(blob)); }), kBadKeyMessage);
  }
  // The same inputs do give the key in use.
  auto blob = SealProtectedBlob(bytes, DeriveWorkingKey(master, ::getuid(), machine));
  EXPECT_EQ(Unprotect(Buffer::FromBytes(blob)), "dark");
}

TEST(DataProtection, ProtectsOnlyForTheLocalUserDescriptor) {
  TemporaryDataHome home;
  EXPECT_EQ(ErrorOf([] { Wait(make<DataProtectionProvider>()->ProtectAsync(BufferOf("x"))); }),
            "The parameter is incorrect.");
  EXPECT_EQ(ErrorOf([] {
              Wait(make<DataProtectionProvider>(u"LOCAL=machine")->ProtectAsync(BufferOf("x")));
            }),
            "The request is not supported.");
}

std::vector<std::uint8_t> BytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Opening is a function of the key and the blob's bytes: what is remembered
// for exactly those bytes under that key is what opening gives, and anything
// else is opened afresh, with the same verdict as ever.
TEST(OpenedBlobs, GiveRememberedBytesOnlyForTheSameBytesUnderTheSameKey) {
  SecretKey key, other_key;
  key.data()[0] = 1;
  other_key.data()[0] = 2;
  OpenedBlobs blobs;
  std::vector<std::uint8_t> blob = SealProtectedBlob(BytesOf("dark"), key);
  // Something opening could never give, so an answer from memory shows.
  blobs.Remember(blob, BytesOf("from memory"), KeyIdOf(key));
  EXPECT_EQ(BufferText(*blobs.Open(blob, key)), "from memory");

  for (std::size_t at : {std::size_t{0}, kHeaderSize - 1, kHeaderSize, blob.size() - 1}) {
    SCOPED_TRACE(at);
    std::vector<std::uint8_t> changed = blob;
    changed[at] ^= 0x01;
    EXPECT_EQ(ErrorOf([&] { blobs.Open(changed, key); }), kDamagedMessage);
  }
  std::vector<std::uint8_t> longer = blob;
  longer.push_back(0);
  EXPECT_EQ(ErrorOf([&] { blobs.Open(longer, key); }), kDamagedMessage);
  EXPECT_EQ(ErrorOf([&] { blobs.Open(blob, other_key); }), kBadKeyMessage);
}

TEST(OpenedBlobs, KeepWhatTheyOpenedWithinTheirBound) {
  SecretKey key;
  key.data()[0] = 3;
  OpenedBlobs blobs;
  std::vector<std::uint8_t> first = SealProtectedBlob(BytesOf("first"), key);
  EXPECT_EQ(BufferText(*blobs.Open(first, key)), "first");
  std::size_t kept = blobs.KeptBytes();
  EXPECT_GT(kept, first.size() + 5);

  std::string large(kLargestRememberedBlob, 'x');
  EXPECT_EQ(BufferText(*blobs.Open(SealProtectedBlob(BytesOf(large), key), key)), large);
  EXPECT_EQ(blobs.KeptBytes(), kept) << "a blob larger than the bound is not kept";

  // Marked as above, then pushed out by newer ones: opened afresh.
  blobs.Remember(first, BytesOf("from memory"), KeyIdOf(key));
  std::string value(64 << 10, 'v');
  for (std::size_t made = 0; made < 2 * kRememberedBytes; made += value.size()) {
    blobs.Open(SealProtectedBlob(BytesOf(value), key), key);
    ASSERT_LE(blobs.KeptBytes(), kRememberedBytes);
  }
  EXPECT_EQ(BufferText(*blobs.Open(first, key)), "first");
}

TEST(MasterKey, IsMadeOncePrivateAndKept) {
  TemporaryDataHome home;
  Protect("x");
  fs::path key_file = home.KeyFolder() / "master-key";
  EXPECT_EQ(ModeOf(home.KeyFolder()), 0700u);
  EXPECT_EQ(ModeOf(key_file), 0600u);
  std::string key = ReadFile(key_file);
  EXPECT_EQ(key.size(), 32u);
  IBufferPtr blob = Protect("y");
  EXPECT_EQ(ReadFile(key_file), key);
  EXPECT_EQ(Unprotect(blob), "y");
  // Nothing but the key is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.KeyFolder()), fs::directory_iterator()), 1);
  // The key lies outside the item folder.
  EXPECT_FALSE(fs::exists(home.LocalFolder()));
}

TEST(MasterKey, AnUnreadableOrDamagedKeyIsAnErrorNeverReplaced) {
  struct Case {
    char const* what;
    void (*plant)(fs::path const& key_file);
    char const* message;  // what is wrong with it; nullptr: the damaged-key message
  } const cases[] = {
      {"short", [](fs::path const& f) { std::ofstream(f) << "short"; }, nullptr},
      {"long", [](fs::path const& f) { std::ofstream(f) << std::string(33, 'k'); }, nullptr},
      {"empty", [](fs::path const& f) { std::ofstream(f).flush(); }, nullptr},
      {"a folder", [](fs::path const& f) { fs::create_directory(f); }, "is not a regular file"},
      {"a link", [](fs::path const& f) { fs::create_symlink("/etc/hostname", f); }, "is a link"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryDataHome home;
    fs::create_directories(home.KeyFolder());
    fs::path key_file = home.KeyFolder() / "master-key";
    c.plant(key_file);
    std::string before = fs::is_regular_file(fs::symlink_status(key_file)) ? ReadFile(key_file) : "";
    std::string message = ErrorOf([] { Protect("x"); });
    if (c.message) {
      EXPECT_EQ(message, "The protection key " + key_file.string() + " " + c.message +
                             "; it is not used, and no new key is made over it.");
    } else {
      EXPECT_EQ(message, "The protection key in " + home.KeyFolder().string() +
                             "/master-key is damaged: it does not hold exactly 32 bytes.");
    }
    EXPECT_EQ(ErrorOf([] { Unprotect(BufferOf(std::string(kHeaderSize + kTagSize, 'x').replace(0, 5, "TVPB\1"))); }),
              message);
    if (fs::is_regular_file(fs::symlink_status(key_file))) {
      EXPECT_EQ(ReadFile(key_file), before);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(home.KeyFolder()), fs::directory_iterator()), 1);
  }
}

TEST(MasterKey, DamagedBlobsNeverMintAKey) {
  TemporaryDataHome home;
  EXPECT_EQ(ErrorOf([] { Unprotect(BufferOf("not protected")); }), kDamagedMessage);
  EXPECT_FALSE(fs::exists(home.KeyFolder() / "master-key"));
}

TEST(MasterKey, ProcessesRacingForTheFirstKeyAllGetOne) {
  constexpr int kProcesses = 8;
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    TemporaryFolder folder;
    std::string key_folder = (folder.path() / "keys").string();
    int ready[2], results[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(results), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // Start together: each waits until the parent closes the pipe.
        ::close(ready[1]);
        char ignored;
        (void)!::read(ready[0], &ignored, 1);
        int code = 0;
        try {
          SecretKey key = LoadOrCreateMasterKey(key_folder);
          (void)!::write(results[1], key.data(), key.size());
        } catch (...) {
          code = 1;
        }
        ::_exit(code);
      }
      children.push_back(child);
    }
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(results[1]);
    std::set<std::string> keys;
    for (int i = 0; i < kProcesses; ++i) {
      std::string key(32, '\0');
      ASSERT_EQ(::read(results[0], key.data(), key.size()), 32);
      keys.insert(key);
    }
    ::close(results[0]);
    for (pid_t child : children) {
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_EQ(ReadFile(fs::path(key_folder) / "master-key"), *keys.begin());
    EXPECT_EQ(std::distance(fs::directory_iterator(key_folder), fs::directory_iterator()), 1);
  }
}

TEST(MachineId, IsTheFirstIdFoundAndMayBeMissing) {
  TemporaryFolder folder;
  auto file = [&](char const* name, std::string_view content) {
    std::ofstream(folder.path() / name) << content;
    return (folder.path() / name).string();
  };
  std::string id = file("id", "0123456789abcdef0123456789abcdef\n");
  std::string other = file("other", "fedcba9876543210fedcba9876543210\n");
  std::string empty = file("empty", "");
  std::string missing = (folder.path() / "missing").string();
  fs::create_directory(folder.path() / "dir");
  std::string dir = (folder.path() / "dir").string();

  auto read = [](std::vector<std::string> const& paths) {
    std::vector<char const*> files;
    for (auto const& p : paths) files.push_back(p.c_str());
    return ReadMachineId(files);
  };
  EXPECT_EQ(read({id, other}), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(read({missing, other}), "fedcba9876543210fedcba9876543210");
  EXPECT_EQ(read({empty, other}), "fedcba9876543210fedcba9876543210");
  EXPECT_EQ(read({missing, empty}), "");
  EXPECT_EQ(read({}), "");
  EXPECT_EQ(ErrorOf([&] { read({dir, other}); }), "Is a directory");
}

TEST(CryptographicBuffer, ConvertsUtf8BothWays) {
  std::u16string text = u"Grüße \U0001F600 \U0001D11E";
  IBufferPtr bytes = CryptographicBuffer::ConvertStringToBinary(text, BinaryStringEncoding::Utf8);
  EXPECT_EQ(BufferText(*bytes), "Grüße \U0001F600 \U0001D11E");
  EXPECT_EQ(CryptographicBuffer::ConvertBinaryToString(BinaryStringEncoding::Utf8, bytes), text);
  EXPECT_EQ(CryptographicBuffer::ConvertBinaryToString(BinaryStringEncoding::Utf8, BufferOf("")),
            u"");
  EXPECT_EQ(ErrorOf([] {
              CryptographicBuffer::ConvertBinaryToString(BinaryStringEncoding::Utf8, BufferOf("a\xff"));
            }),
            "No mapping for the Unicode character exists in the target multi-byte code page.");
}

TEST(CryptographicBuffer, WellFormedUtf8) {
  struct Case {
    std::string bytes;
    bool well_formed;
  } const cases[] = {
      {"", true},
      {std::string("a\0b", 3), true},
      {"\xC2\x80", true},
      {"\xDF\xBF", true},
      {"\xE0\xA0\x80", true},
      {"\xED\x9F\xBF", true},
      {"\xEF\xBF\xBD", true},
      {"\xF0\x90\x80\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\x80", false},
      {"\xC0\xAF", false},          // overlong
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x9F\xBF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF0\x8F\xBF\xBF", false},  // overlong
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xE2\x82", false},          // cut short
      {"\xE2\x28\xA1", false},
      {"\xFF", false},
      // Long values are taken 32 and 8 bytes at a time: a stray byte at or
      // around those edges is still found.
      {std::string(64, 'a'), true},
      {std::string(31, 'a') + "\xFF" + std::string(32, 'a'), false},
      {std::string(32, 'a') + "\xFF" + std::string(31, 'a'), false},
      {std::string(39, 'a') + "\xFF", false},
      {std::string(40, 'a') + "\xC3\xA9" + std::string(40, 'a'), true},
      {std::string(30, 'a') + "\xE2\x82\xAC" + std::string(40, 'a'), true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(IsWellFormedUtf8(c.bytes), c.well_formed);
  }
}

TEST(CryptographicBuffer, EncodesBase64PaddedWithoutBreaks) {
  struct Case {
    std::string bytes;
    char16_t const* base64;
  } const cases[] = {
      {"", u""},
      {"f", u"Zg=="},
      {"fo", u"Zm8="},
      {"foo", u"Zm9v"},
      {"\xFB\xFF\xBF", u"+/+/"},
      {std::string(100, 'a'), u"YWFh"},
  };
  for (auto const& c : cases) {
    std::u16string encoded = CryptographicBuffer::EncodeToBase64String(BufferOf(c.bytes));
    if (c.bytes.size() == 100) {
      EXPECT_EQ(encoded.size(), 136u);
      EXPECT_EQ(encoded.find(u'\n'), std::u16string::npos);
      EXPECT_EQ(encoded.substr(0, 4), c.base64);
    } else {
      EXPECT_EQ(encoded, c.base64);
    }
  }
}

// Opening what the remembered values hold, or a short blob, once the key is
// made, costs less than the hand-over to the pool: it is done where it is
// asked. A long blob not seen before is opened on the pool.
TEST(DataProtection, OpensWhereAskedWhatCostsLessThanTheHandOver) {
  TemporaryDataHome home;
  platform::InitializeMultiThreaded();
  std::string long_value(512 << 10, 'l');
  IBufferPtr remembered = Protect(long_value);  // makes the key too
  SecretKey key = CurrentWorkingKey();
  auto blob_of = [](std::vector<std::uint8_t> bytes) { return Buffer::Adopt(std::move(bytes)); };
  struct Case {
    char const* name;
    IBufferPtr blob;
    std::string value;
    bool where_asked;
  } const cases[] = {
      {"remembered", remembered, long_value, true},
      {"short, not seen before", blob_of(SealProtectedBlob(BytesOf("short"), key)), "short", true},
      {"long, not seen before", blob_of(SealProtectedBlob(BytesOf(long_value), key)), long_value, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto [opening, done_on_return] = tavrone::testing::StartWithThePoolHeld(
        [&] { return make<DataProtectionProvider>()->UnprotectAsync(c.blob); });
    EXPECT_EQ(BufferText(*Wait(opening)), c.value);
    EXPECT_EQ(done_on_return, c.where_asked);
  }
  platform::Uninitialize();
}

}  // namespace
