// A desktop whose default handler for http, https and mailto is a script
// that appends each address it is given to a file, one per line: what the
// desktop's default-handler launch reaches in a test, instead of a browser.
// Environment() gives the XDG variables that make GIO see this desktop: its
// entry first among the data dirs (the system's stay, for the settings
// schemas WebKit's network process reads), its defaults in the user's
// mimeapps.list, which outranks any the system has. It leaves XDG_DATA_HOME
// alone, which the caller may need for its own data.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace tavrone::test {

class DefaultHandlerRecorder {
 public:
  explicit DefaultHandlerRecorder(std::filesystem::path root) : root_(std::move(root)) {
    namespace fs = std::filesystem;
    fs::create_directories(root_ / "system" / "applications");
    fs::create_directories(root_ / "config");
    fs::path script = root_ / "record-uri";
    // The environment first: once the address is noted, both are there.
    std::ofstream(script) << "#!/bin/sh\nenv > '" << EnvironmentLog().string() << "'\nprintf '%s\\n' \"$1\" >> '"
                          << Log().string() << "'\n";
    chmod(script.c_str(), 0700);
    std::ofstream(root_ / "system" / "applications" / "tavrone-test-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec='" << script.string() << "' %u\n"
        << "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n";
    std::ofstream(root_ / "config" / "mimeapps.list")
        << "[Default Applications]\n"
        << "x-scheme-handler/http=tavrone-test-recorder.desktop\n"
        << "x-scheme-handler/https=tavrone-test-recorder.desktop\n"
        << "x-scheme-handler/mailto=tavrone-test-recorder.desktop\n";
  }

  std::map<std::string, std::string> Environment() const {
    return {{"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_DATA_DIRS", (root_ / "system").string() + ":/usr/local/share:/usr/share"}};
  }

  std::filesystem::path Log() const { return root_ / "opened.txt"; }

  // The addresses the handler was given so far, one per line.
  std::string Opened() const { return Read(Log()); }

  // The environment the handler last ran with, NAME=value lines.
  std::string HandlerEnvironment() const { return Read(EnvironmentLog()); }

 private:
  std::filesystem::path EnvironmentLog() const { return root_ / "environment.txt"; }
  static std::string Read(std::filesystem::path const& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path root_;
};

}  // namespace tavrone::test
