/*
 * Gives the script file operations on the app's folders. A call reaches a TavFiles method, which
 * hands its work to Answer; the work gets the shared AppFolders through Folders, calls it and
 * returns a JSValue that resolves the promise, or throws, which rejects it. Flag and Text read the
 * option objects leniently, and FromBase64 and Base64 convert contents that cross as Base64. The
 * state kept between calls is folders_, made on first use.
 */
#include "platform/react/desktop/files_module.h"

#include <glib.h>

#include <memory>
#include <string>
#include <string_view>

#include "modules/registry/module_provider.h"
#include "platform/core/platform_error.h"
#include "platform/storage/app_files.h"

namespace platform::react {
namespace {

using storage::FileError;
using tavrone::JSValue;
using tavrone::ReactPromise;

// Options that are no object, a missing key and a value that is not a boolean all read as false,
// with no error to the script. With {overwrite: true}, "overwrite" gives true and "intermediates"
// gives false.
bool Flag(JSValue const& options, char const* name) {
  JSValue::Object const* object = options.TryGetObject();
  if (!object) return false;
  auto found = object->find(name);
  bool const* flag = found == object->end() ? nullptr : found->second.TryGetBoolean();
  return flag && *flag;
}

// Like Flag, with the empty string for whatever is missing or not a string, so a caller cannot
// tell an absent option from an empty one.
std::string Text(JSValue const& options, char const* name) {
  JSValue::Object const* object = options.TryGetObject();
  if (!object) return {};
  auto found = object->find(name);
  std::string const* text = found == object->end() ? nullptr : found->second.TryGetString();
  return text ? *text : std::string();
}

// The words are what the script sees as info's type. The switch has no default, so a compiler can
// warn of an enumerator added later; None leaves it for the return at the end.
char const* TypeName(storage::EntryType type) {
  switch (type) {
    case storage::EntryType::File:
      return "file";
    case storage::EntryType::Directory:
      return "directory";
    case storage::EntryType::Other:
      return "other";
    case storage::EntryType::None:
      break;
  }
  return "none";
}

std::string Base64(std::string_view bytes) {
  // The length goes along, so zero bytes inside the content are encoded too. GLib allocates the
  // result, which is copied before it is freed.
  gchar* encoded = g_base64_encode(reinterpret_cast<guchar const*>(bytes.data()), bytes.size());
  std::string text(encoded);
  g_free(encoded);
  return text;
}

// GLib decodes whatever it is given; text that is not Base64 is refused
// here, as the phones refuse it, rather than written as garbage.
std::string FromBase64(std::string_view text, std::string const& uri) {
  // The text less its white space: Base64 broken into lines is accepted, and the length check
  // below counts digits and padding alone.
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    bool valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                 c == '/' || c == '=';
    // After padding only more padding may follow: "QQ==" passes, while "QQ==QQ==" is refused at
    // its fifth character, when clean ends in '=' and c is 'Q'.
    if (!valid || (c != '=' && !clean.empty() && clean.back() == '=')) {
      throw FileError("ERR_UNABLE_TO_WRITE_BASE64_DATA", "Unable to write base64 data to a file: " + uri);
    }
    clean += c;
  }
  // Four characters stand for up to three bytes, so a remainder means the text was cut short.
  // "QUI" has 3 characters and is refused; "QUI=" has 4 and gives the two bytes "AB". Empty text
  // passes and gives no bytes.
  if (clean.size() % 4 != 0) {
    throw FileError("ERR_UNABLE_TO_WRITE_BASE64_DATA", "Unable to write base64 data to a file: " + uri);
  }
  gsize length = 0;
  guchar* decoded = g_base64_decode(clean.c_str(), &length);
  // Built from pointer and length, as the decoded bytes may hold zeros that would end a C string
  // early.
  std::string bytes(reinterpret_cast<char const*>(decoded), length);
  g_free(decoded);
  return bytes;
}

// Runs the call and settles the promise with its value, or with the file
// error's code and message.
template <class Work>
void Answer(ReactPromise<JSValue> const& promise, Work work) noexcept {
  // The work runs before Answer returns, so the lambdas below may capture their method's
  // parameters by reference. Work put off until later would find them gone.
  try {
    promise.Resolve(work());
  } catch (FileError const& error) {
    // The error's own code goes to the script; the two handlers below share one general code. An
    // exception that matches none of the three would end the process, since the function is
    // noexcept.
    promise.Reject(error.code().c_str(), error.what());
  } catch (PlatformError const& error) {
    promise.Reject("ERR_FILE_SYSTEM", error.message().c_str());
  } catch (std::exception const& error) {
    promise.Reject("ERR_FILE_SYSTEM", error.what());
  }
}

// The script's numbers are doubles: a value is exact up to 2^53 (9007199254740992) and may be
// rounded beyond that.
double Number(std::uint64_t value) { return static_cast<double>(value); }

// The module itself; see files_module.h.
class TavFiles {
 public:
  static constexpr char16_t kModuleName[] = u"TavFiles";

  template <class Members>
  static void DeclareMembers(Members& members) {
    members.Method(u"folders", &TavFiles::folders);
    members.Method(u"info", &TavFiles::info);
    members.Method(u"size", &TavFiles::size);
    members.Method(u"createFile", &TavFiles::createFile);
    members.Method(u"createDirectory", &TavFiles::createDirectory);
    members.Method(u"write", &TavFiles::write);
    members.Method(u"read", &TavFiles::read);
    members.Method(u"md5", &TavFiles::md5);
    members.Method(u"list", &TavFiles::list);
    // "delete" is a keyword in C++, so the method has another name on this side.
    members.Method(u"delete", &TavFiles::remove);
    members.Method(u"copy", &TavFiles::copy);
    members.Method(u"move", &TavFiles::move);
    members.Method(u"diskSpace", &TavFiles::diskSpace);
  }

  void folders(ReactPromise<JSValue> promise) noexcept;
  void info(std::string uri, ReactPromise<JSValue> promise) noexcept;
  void size(std::string uri, ReactPromise<JSValue> promise) noexcept;
  void createFile(std::string uri, JSValue options, ReactPromise<JSValue> promise) noexcept;
  void createDirectory(std::string uri, JSValue options, ReactPromise<JSValue> promise) noexcept;
  void write(std::string uri, std::string content, JSValue options, ReactPromise<JSValue> promise) noexcept;
  void read(std::string uri, std::string encoding, ReactPromise<JSValue> promise) noexcept;
  void md5(std::string uri, ReactPromise<JSValue> promise) noexcept;
  void list(std::string uri, ReactPromise<JSValue> promise) noexcept;
  void remove(std::string uri, ReactPromise<JSValue> promise) noexcept;
  void copy(std::string from, std::string to, JSValue options, ReactPromise<JSValue> promise) noexcept;
  void move(std::string from, std::string to, JSValue options, ReactPromise<JSValue> promise) noexcept;
  void diskSpace(ReactPromise<JSValue> promise) noexcept;

 private:
  // Opened at the first call, on the module thread.
  storage::AppFolders const& Folders();

  std::unique_ptr<storage::AppFolders> folders_;
};


storage::AppFolders const& TavFiles::Folders() {
  // If ForCurrentUser throws, folders_ stays null and the next call tries again. Call this inside
  // Answer's work, where the throw becomes a rejection; outside it, the throw would leave a
  // noexcept method. No lock guards the pointer, so it must stay on one thread.
  if (!folders_) folders_ = std::make_unique<storage::AppFolders>(storage::AppFolders::ForCurrentUser());
  return *folders_;
}

void TavFiles::folders(ReactPromise<JSValue> promise) noexcept {
  Answer(promise, [&] {
    storage::AppFolders const& folders = Folders();
    return JSValue(JSValue::Object{{"document", folders.DocumentUri()}, {"cache", folders.CacheUri()}});
  });
}

void TavFiles::info(std::string uri, ReactPromise<JSValue> promise) noexcept {
  Answer(promise, [&] {
    storage::PathInfo info = Folders().Info(uri);
    return JSValue(JSValue::Object{{"type", TypeName(info.type)},
                                   {"size", Number(info.size)},
                                   {"modificationTime", static_cast<double>(info.modification_ms)},
                                   {"creationTime", static_cast<double>(info.creation_ms)}});
  });
}

void TavFiles::size(std::string uri, ReactPromise<JSValue> promise) noexcept {
  Answer(promise, [&] { return JSValue(Number(Folders().Size(uri))); });
}

void TavFiles::createFile(std::string uri, JSValue options, ReactPromise<JSValue> promise) noexcept {
  Answer(promise, [&] {
    // The values go by position: overwrite, intermediates, idempotent. The last is fixed at false,
    // so an idempotent option passed for a file has no effect.
    Folders().CreateFile(uri, {Flag(options, "overwrite"), Flag(options, "intermediates"), false});
    return JSValue();
  });
}

void TavFiles::createDirectory(std::string uri, JSValue options, ReactPromise<JSValue> promise) noexcept {
  Answer(promise, [&] {
    Folders().CreateDirectory(
        uri, {Flag(options, "overwrite"), Flag(options, "intermediates"), Flag(options, "idempotent")});
    return JSValue();
  });
}

void TavFiles::write(std::string uri, std::string content, JSValue options, ReactPromise<JSValue> promise) noexcept {
  Answer(promise, [&] {
    // Decoding comes before Write, so refused Base64 rejects the call without touching the file.
    // Any encoding but exactly "base64", a missing one included, writes the content as it came.
    if (Text(options, "encoding") == "base64") content = FromBase64(content, uri);
    Folders().Write(uri, content, Flag(options, "append"));
    return JSValue();
  });
}

void TavFiles::read(std::string uri, std::string encoding, ReactPromise<JSValue> promise) noexcept {
  Answer(promise, [&] {
    std::string content = Folders().Read(uri);
    // Any encoding but "base64" returns the bytes as they were read, with no check here that they
    // are valid text.
    return JSValue(encoding == "base64" ? Base64(content) : std::move(content));
  });
}

void TavFiles::md5(std::string uri, ReactPromise<JSValue> promise) noexcept {
  Answer(promise, [&] { return JSValue(Folders().Md5(uri)); });
}

void TavFiles::list(std::string uri, ReactPromise<JSValue> promise) noexcept {
  Answer(promise, [&] {
    JSValue::Array entries;
    for (storage::ListEntry& entry : Folders().List(uri)) {
      // Entries keep the order List gives them. The address is moved out, so entry.uri must not be
      // read after this.
      entries.push_back(JSValue::Object{{"uri", std::move(entry.uri)}, {"isDirectory", entry.is_directory}});
    }
    return JSValue(std::move(entries));
  });
}

void TavFiles::remove(std::string uri, ReactPromise<JSValue> promise) noexcept {
  Answer(promise, [&] {
    Folders().Delete(uri);
    return JSValue();
  });
}

void TavFiles::copy(std::string from, std::string to, JSValue options, ReactPromise<JSValue> promise) noexcept {
  Answer(promise, [&] {
    Folders().Copy(from, to, Flag(options, "overwrite"));
    return JSValue();
  });
}

void TavFiles::move(std::string from, std::string to, JSValue options, ReactPromise<JSValue> promise) noexcept {
  Answer(promise, [&] {
    Folders().Move(from, to, Flag(options, "overwrite"));
    return JSValue();
  });
}

void TavFiles::diskSpace(ReactPromise<JSValue> promise) noexcept {
  Answer(promise, [&] {
    storage::AppFolders::Space space = Folders().DiskSpace();
    return JSValue(JSValue::Object{{"total", Number(space.total)}, {"available", Number(space.available)}});
  });
}

}  // namespace

// TavFiles is local to this source, so other code gets at it through this pair of name and
// provider.
ScriptBridge::HostModule AppFilesHostModule() {
  return {TavFiles::kModuleName, tavrone::MakeModuleProvider<TavFiles>()};
}

}  // namespace platform::react
