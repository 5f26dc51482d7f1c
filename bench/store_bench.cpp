// How long "setItem" and "getItem" take, end to end through TavStore (key
// lookup, protection, the file operations), against the floor a program
// would pay to keep the same bytes durably without protection: write a
// temporary file, fsync it, rename it over the item, fsync the folder; and
// read the file back. Prints median and p99 latency for both and the ratios.
//
// A value this process sealed or opened before is not decrypted again when
// its file still holds the same bytes (opened_blobs.h); the loop below reads
// back what it has just written, so its getItem is that case. What a getItem
// of a value not seen before in the process adds, the opening of its bytes,
// is printed on its own.
//
// Every "setItem" flushes the file and then the folder before it resolves;
// the program says whether that reached a disk, since on tmpfs or similar
// there is none to reach.
//
//   store_bench [iterations] [value bytes]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <linux/magic.h>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "modules/store/tav_store.h"
#include "platform/core/thread_pool.h"
#include "platform/react/json_value.h"
#include "platform/security/protected_blob.h"
#include "platform/security/protection_key.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::react::IJSValueWriterPtr;
using platform::react::MethodResultCallback;

// Waits for one promise to settle.
class Settlement {
 public:
  MethodResultCallback Callback(bool resolves) {
    return platform::react::MakeDelegate<IJSValueWriterPtr const&>([this, resolves](IJSValueWriterPtr const&) {
      std::lock_guard lock(mutex_);
      done_ = true;
      resolved_ = resolves;
      settled_.notify_all();
    });
  }
  bool Wait() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [&] { return done_; });
    return resolved_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable settled_;
  bool done_ = false;
  bool resolved_ = false;
};

template <class Promise, class Call>
double Timed(Call call) {
  Settlement settlement;
  auto writer = platform::make<platform::react::JsonValueWriter>();
  Promise promise(IJSValueWriterPtr(writer), settlement.Callback(true), settlement.Callback(false));
  auto start = Clock::now();
  call(promise);
  if (!settlement.Wait()) {
    std::fprintf(stderr, "store_bench: a call was rejected: %s\n", writer->Value().dump().c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A hop to the worker pool and back to the waiting caller, with no work: the
// thread hand-over alone, which every setItem pays, and a getItem only when
// the kernel's caches cannot answer it where it is called.
double PoolRoundTrip() {
  std::mutex mutex;
  std::condition_variable done;
  bool ran = false;
  auto start = Clock::now();
  platform::TrySubmitThreadpoolCallback([&] {
    std::lock_guard lock(mutex);
    ran = true;
    done.notify_all();
  });
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return ran; });
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The unprotected floor of one durable replacement.
double PlainWrite(std::filesystem::path const& folder, std::string const& value) {
  auto start = Clock::now();
  std::string temporary = (folder / "plain.dat.~tmp").string();
  std::string item = (folder / "plain.dat").string();
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, value.data(), value.size()) != static_cast<ssize_t>(value.size()) ||
      ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), item.c_str()) != 0) {
    std::perror("store_bench: plain write");
    std::exit(1);
  }
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dir);
  ::close(dir);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double PlainRead(std::filesystem::path const& folder, std::size_t size) {
  auto start = Clock::now();
  std::string buffer(size, '\0');
  int fd = ::open((folder / "plain.dat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::read(fd, buffer.data(), size) != static_cast<ssize_t>(size)) {
    std::perror("store_bench: plain read");
    std::exit(1);
  }
  ::close(fd);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct Figures {
  double median;
  double p99;
};

Figures Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * (samples.size() - 1) + 0.5))];
  };
  return {at(0.5), at(0.99)};
}

char const* FileSystemName(long type) {
  switch (type) {
    case TMPFS_MAGIC: return "tmpfs (in memory: fsync reaches no disk)";
    case EXT4_SUPER_MAGIC: return "ext4";
    case BTRFS_SUPER_MAGIC: return "btrfs";
    case XFS_SUPER_MAGIC: return "xfs";
    case OVERLAYFS_SUPER_MAGIC: return "overlayfs";
    default: return "other";
  }
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = argc > 1 ? std::atoi(argv[1]) : 300;
  std::size_t value_bytes = argc > 2 ? static_cast<std::size_t>(std::atol(argv[2])) : 256;
  if (iterations < 1) iterations = 1;

  // A data and config home of its own, on the same file system as /var/tmp.
  std::string pattern = "/var/tmp/tavrone-bench-XXXXXX";
  std::filesystem::path home = ::mkdtemp(pattern.data());
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  std::filesystem::path folder = home / "tavrone";

  tavrone::TavStore store;
  std::string value(value_bytes, 'v');
  // The first call makes the folder and the protection key.
  Timed<tavrone::ReactPromise<void>>([&](auto& p) { store.setItem("bench", value, p); });

  std::vector<double> set_times, get_times, plain_write_times, plain_read_times, missing_times, hop_times;
  for (int i = 0; i < iterations; ++i) {
    hop_times.push_back(PoolRoundTrip());
    // What every call pays whatever the value: the folder, the name's
    // lookup, the settling.
    missing_times.push_back(
        Timed<tavrone::ReactPromise<tavrone::JSValue>>([&](auto& p) { store.getItem("missing", p); }));
    value[0] = static_cast<char>('a' + i % 26);
    auto through_store = [&] {
      // The bridge hands the store the argument string it parsed, moved: the
      // copy made here for that is not the store's work, so it is not timed.
      std::string argument = value;
      set_times.push_back(
          Timed<tavrone::ReactPromise<void>>([&](auto& p) { store.setItem("bench", std::move(argument), p); }));
      get_times.push_back(
          Timed<tavrone::ReactPromise<tavrone::JSValue>>([&](auto& p) { store.getItem("bench", p); }));
    };
    auto plain = [&] {
      plain_write_times.push_back(PlainWrite(folder, value));
      plain_read_times.push_back(PlainRead(folder, value.size()));
    };
    // Which of two durable writes in a row goes first changes what each
    // costs on some disks (by about 4% on a virtual one): taken in turns, so
    // neither side gets the better place every time.
    if (i % 2 == 0) {
      through_store();
      plain();
    } else {
      plain();
      through_store();
    }
  }

  // The opening alone, of the item's bytes as they are on disk.
  std::vector<double> open_times;
  {
    std::string blob(256 + value.size(), '\0');
    int fd = ::open((folder / "bench.dat").c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t got = fd < 0 ? -1 : ::read(fd, blob.data(), blob.size());
    if (fd >= 0) ::close(fd);
    if (got < 0) {
      std::perror("store_bench: reading the item");
      std::exit(1);
    }
    std::span<std::uint8_t const> bytes(reinterpret_cast<std::uint8_t const*>(blob.data()),
                                        static_cast<std::size_t>(got));
    platform::security::SecretKey key = platform::security::CurrentWorkingKey();
    for (int i = 0; i < iterations; ++i) {
      auto start = Clock::now();
      std::vector<std::uint8_t> plain = platform::security::OpenProtectedBlob(bytes, key);
      open_times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }

  struct statfs info {};
  ::statfs(folder.c_str(), &info);
  Figures set = Summarise(set_times), get = Summarise(get_times);
  Figures plain_write = Summarise(plain_write_times), plain_read = Summarise(plain_read_times);

  std::printf("store_bench: %d iterations, %zu-byte value, folder %s on %s\n", iterations, value_bytes,
              folder.c_str(), FileSystemName(info.f_type));
  std::printf("%-32s %12s %12s\n", "", "median (us)", "p99 (us)");
  std::printf("%-32s %12.1f %12.1f\n", "setItem", set.median, set.p99);
  std::printf("%-32s %12.1f %12.1f\n", "plain durable write (floor)", plain_write.median, plain_write.p99);
  std::printf("%-32s %12.2f %12.2f\n", "setItem / floor", set.median / plain_write.median,
              set.p99 / plain_write.p99);
  std::printf("%-32s %12.1f %12.1f\n", "getItem", get.median, get.p99);
  std::printf("%-32s %12.1f %12.1f\n", "plain read (floor)", plain_read.median, plain_read.p99);
  std::printf("%-32s %12.2f %12.2f\n", "getItem / floor", get.median / plain_read.median,
              get.p99 / plain_read.p99);
  Figures hop = Summarise(hop_times);
  std::printf("%-32s %12.1f %12.1f\n", "to the pool and back, no work", hop.median, hop.p99);
  Figures missing = Summarise(missing_times);
  std::printf("%-32s %12.1f %12.1f\n", "getItem of a missing key", missing.median, missing.p99);
  Figures opening = Summarise(open_times);
  std::printf("%-32s %12.1f %12.1f\n", "opening the value (added when", opening.median, opening.p99);
  std::printf("%-32s\n", "  not seen before in the process)");
  std::printf("each setItem reached the disk: %s (fsync of the file, then of the folder, before it resolved)\n",
              info.f_type == TMPFS_MAGIC ? "no, tmpfs has none" : "yes");

  std::filesystem::remove_all(home);
  return 0;
}
