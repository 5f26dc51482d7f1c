// Loaded into a program with LD_PRELOAD, it notes every change the program
// makes to its environment, one line each, in the file named by
// TAVRONE_TEST_ENVIRONMENT_LOG:
//   <pid> <call> <name> <main|other thread> <threads in the process>
// and then makes the change. Children inherit it; their lines carry their own
// process id.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int g_log = -1;

__attribute__((constructor)) void OpenLog() {
  if (char const* path = getenv("TAVRONE_TEST_ENVIRONMENT_LOG")) {
    g_log = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  }
}

int ThreadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
  }
  return count;
}

void Note(char const* call, char const* name, size_t name_length) {
  if (g_log < 0) return;
  bool main_thread = syscall(SYS_gettid) == getpid();
  char line[512];
  int length = snprintf(line, sizeof line, "%d %s %.*s %s %d\n", static_cast<int>(getpid()), call,
                        static_cast<int>(name_length), name, main_thread ? "main" : "other", ThreadCount());
  if (length > 0) (void)!write(g_log, line, static_cast<size_t>(length) < sizeof line ? length : sizeof line - 1);
}

template <class Function>
Function Next(char const* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" {

int setenv(char const* name, char const* value, int overwrite) {
  static auto next = Next<int (*)(char const*, char const*, int)>("setenv");
  Note("setenv", name, strlen(name));
  return next(name, value, overwrite);
}

int unsetenv(char const* name) {
  static auto next = Next<int (*)(char const*)>("unsetenv");
  Note("unsetenv", name, strlen(name));
  return next(name);
}

int putenv(char* entry) {
  static auto next = Next<int (*)(char*)>("putenv");
  char const* equals = strchr(entry, '=');
  Note("putenv", entry, equals ? static_cast<size_t>(equals - entry) : strlen(entry));
  return next(entry);
}

int clearenv() {
  static auto next = Next<int (*)()>("clearenv");
  Note("clearenv", "-", 1);
  return next();
}

}  // extern "C"
