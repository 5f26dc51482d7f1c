#include "platform/imaging/vips_runtime.h"

#include <gmodule.h>
#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/core/process_environment.h"

namespace platform::imaging {
namespace {

// Name passed to libvips at start-up; it only uses it in its own messages.
constexpr char kProgramName[] = "tavrone";

// libvips loads every module in its module folder at start-up: ImageMagick,
// poppler, OpenSlide, JPEG XL and HEIF. Only HEIF decodes anything a picker
// offers, and the others cost tens of milliseconds and 7 MB on the first
// pick. The application points VIPSHOME at a folder that does not exist
// before any thread starts (process_environment.h); finding that value here,
// HEIF is loaded by hand. The environment is only read here: changing it
// would race with the toolkit's threads reading it. A process that did not
// settle its environment (a tool, a test) gets libvips' own behaviour.
constexpr char kHeifModule[] = TAVRONE_VIPS_MODULE_DIR "/vips-heif.so";

// libvips starts one worker per processor of the machine, counted without
// the process's CPU affinity (a container's or taskset's limit), and each
// worker holds its own full-width strips of every stage of a pick: past
// seven workers a 16383-pixel-wide picture took 247 MiB at its peak instead
// of 170. A few workers already keep the resize and encode ahead of the
// decode, which runs on one thread; so no more than the processors the
// process may use, and never more than kMostWorkers, whatever the machine.
// A VIPS_CONCURRENCY of the user's own still wins.
constexpr int kMostWorkers = 4;

int WorkerCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  int usable = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : kMostWorkers;
  return std::clamp(usable, 1, kMostWorkers);
}

void LoadWantedModules() {
  // HEIF is optional: a system without it rejects HEIC content as unknown.
  if (GModule* module = g_module_open(kHeifModule, static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL))) {
    g_module_make_resident(module);
  }
}

// Some decoders (libpng among them) hand their reason for failing to
// libvips as a warning and leave only a generic error, or none; libvips
// prints warnings on stderr, where nobody would see them. They are kept
// instead, so that a failed job can give the decoder's own words. Warnings
// are counted, and a job remembers the count it started at: only a warning
// that came after it began can be its reason.
//
// The count a job started at is kept per thread in the log itself rather
// than in a thread_local: this library is loaded with dlopen, and
// LeakSanitizer's scan of such dynamic thread-local storage crashes.
struct WarningLog {
  std::mutex mutex;
  std::uint64_t count = 0;
  std::string last;
  std::map<std::thread::id, std::uint64_t> before_job;
};

WarningLog& Warnings() {
  // Never destroyed: libvips' threads may still warn while the process ends.
  static auto* log = new WarningLog();
  return *log;
}

// libvips prefixes each line of its errors with the name of the part that
// failed ("source: ", "heifload: ", "VipsJpeg: "): names of its internals,
// nothing a user can act on. A name is one word with a lower-case letter in
// it, which leaves the decoders' own codes ("IHDR: CRC error") alone.
std::string_view WithoutDomain(std::string_view line) {
  std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos || colon == 0) return line;
  std::string_view word = line.substr(0, colon);
  bool lower = false;
  for (char c : word) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return line;
    if (std::islower(static_cast<unsigned char>(c))) lower = true;
  }
  return lower ? line.substr(colon + 2) : line;
}

// Lines that only say that something further down failed, or that a
// sniffing loader read past the end; the line that says why is elsewhere.
bool SaysNothing(std::string_view line) {
  constexpr std::string_view kEmpty[] = {"bad seek to",   "libpng read error", "error in tile",
                                         "unable to write", "unable to call",  "read error"};
  for (std::string_view phrase : kEmpty) {
    if (line.starts_with(phrase)) return true;
  }
  return line.empty();
}

void KeepWarning(gchar const*, GLogLevelFlags, gchar const* message, gpointer) {
  std::string text = TrimTrailingSpace(WithoutDomain(message ? message : ""));
  // libvips follows a decoder's warning with its own "error in tile".
  if (SaysNothing(text)) return;
  WarningLog& log = Warnings();
  std::lock_guard lock(log.mutex);
  ++log.count;
  log.last = std::move(text);
}

std::mutex& JobTurn() {
  // Never destroyed, like the log: a job may still end while the process does.
  static auto* turn = new std::mutex();
  return *turn;
}

}  // namespace

std::string UserMessageOf(std::string_view vips_errors) {
  std::string message;
  std::istringstream lines{std::string(vips_errors)};
  for (std::string line; std::getline(lines, line);) {
    std::string text = TrimTrailingSpace(WithoutDomain(line));
    if (SaysNothing(text) || message.find(text) != std::string::npos) continue;
    if (!message.empty()) message += ' ';
    message += text;
  }
  return message;
}

VipsJob::VipsJob() : turn_(JobTurn()) {
  WarningLog& log = Warnings();
  std::lock_guard lock(log.mutex);
  log.before_job[std::this_thread::get_id()] = log.count;
}

VipsJob::~VipsJob() { vips_thread_shutdown(); }

void EnsureVipsStarted() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    char const* home = g_getenv(kVipsHomeVariable);
    bool skip_modules = home && std::string_view(home) == kVipsHomeWithoutModules;
    int started = VIPS_INIT(kProgramName);
    if (started == 0 && skip_modules) LoadWantedModules();
    if (started != 0) {
      char* message = vips_error_buffer_copy();
      failure = message && *message ? message : "libvips could not start";
      g_free(message);
      return;
    }
    char const* users_workers = g_getenv("VIPS_CONCURRENCY");
    if (!users_workers || std::atoi(users_workers) <= 0) vips_concurrency_set(WorkerCount());
    vips_cache_set_max(0);
    vips_block_untrusted_set(TRUE);
    g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, KeepWarning, nullptr);
  });
  if (!failure.empty()) ThrowStatus(status::fail, failure);
}

void ThrowVipsError(hresult code, std::source_location where) {
  char* text = vips_error_buffer_copy();
  std::string message = UserMessageOf(text ? text : "");
  g_free(text);
  if (message.empty()) {
    WarningLog& log = Warnings();
    std::lock_guard lock(log.mutex);
    auto job = log.before_job.find(std::this_thread::get_id());
    std::uint64_t before = job == log.before_job.end() ? 0 : job->second;
    if (log.count > before) message = log.last;
  }
  if (message.empty()) message = "The image could not be decoded.";
  ThrowStatus(code, message, where);
}

}  // namespace platform::imaging
