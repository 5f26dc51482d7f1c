#include "tests/support/other_user.h"

#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavrone::testing {
namespace {

constexpr char kSetpriv[] = "/usr/bin/setpriv";
constexpr char kUserName[] = "nobody";

}  // namespace

std::vector<std::string> OtherUser::Command(std::vector<std::string> argv) const {
  std::vector<std::string> command = {kSetpriv, "--reuid=" + std::to_string(uid),
                                      "--regid=" + std::to_string(gid), "--clear-groups"};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

int OtherUser::Shell(std::string const& command) const {
  std::vector<std::string> argv = Command({"/bin/sh", "-c", command});
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int OtherUser::Run(std::function<int()> const& body) const {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
      ::_exit(126);
    }
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::optional<OtherUser> FindOtherUser(std::string* why_not) {
  if (::geteuid() != 0) {
    *why_not = "needs root to act as a second user";
    return std::nullopt;
  }
  if (::access(kSetpriv, X_OK) != 0) {
    *why_not = "needs setpriv (util-linux) to act as a second user";
    return std::nullopt;
  }
  passwd const* entry = ::getpwnam(kUserName);
  if (!entry) {
    *why_not = "needs the user nobody";
    return std::nullopt;
  }
  return OtherUser{entry->pw_uid, entry->pw_gid};
}

}  // namespace tavrone::testing
