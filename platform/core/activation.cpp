#include "platform/core/activation.h"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/core/text.h"

namespace platform {
namespace {

struct ClassTable {
  std::mutex mutex;
  std::map<std::u16string, com_ptr<IActivationFactory>, std::less<>> builtin;
  // Factories found in libraries, so a library is asked only once per class.
  std::map<std::u16string, com_ptr<IActivationFactory>, std::less<>> loaded;
};

ClassTable& Table() {
  // Never destroyed: factories from libraries must not be released after the
  // libraries' own static destructors have run.
  static ClassTable* table = new ClassTable();
  return *table;
}

com_ptr<IActivationFactory> TryLibrary(std::string const& path, std::u16string const& name,
                                       std::string& tried) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    tried += "\n  " + path + ": " + dlerror();
    return nullptr;
  }
  auto get = reinterpret_cast<GetActivationFactoryFunction>(dlsym(library, kActivationFactoryExport));
  if (!get) {
    tried += "\n  " + path + ": no " + kActivationFactoryExport;
    dlclose(library);
    return nullptr;
  }
  IActivationFactory* raw = nullptr;
  hresult code = get(name.c_str(), &raw);
  if (Failed(code) || !raw) {
    tried += "\n  " + path + ": does not offer the class";
    dlclose(library);
    return nullptr;
  }
  // The library stays loaded for the life of the process.
  return com_ptr<IActivationFactory>(raw, take_ownership);
}

}  // namespace

std::string ExecutableDirectory() {
  // readlink does not say how long the target is; grow until it fits.
  std::string path(256, '\0');
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) ThrowErrno(errno);
    if (static_cast<size_t>(length) < path.size()) {
      path.resize(static_cast<size_t>(length));
      break;
    }
    path.resize(path.size() * 2);
  }
  size_t slash = path.rfind('/');
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::vector<std::string> LibraryCandidatesFor(std::u16string_view class_name) {
  std::vector<std::string> names;
  std::string name = Utf16ToUtf8(class_name);
  for (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0; dot = name.rfind('.')) {
    name.resize(dot);
    names.push_back(name + ".so");
  }
  return names;
}

void RegisterBuiltinClass(std::u16string_view class_name, com_ptr<IActivationFactory> factory) {
  ClassTable& table = Table();
  std::lock_guard lock(table.mutex);
  table.builtin[std::u16string(class_name)] = std::move(factory);
}

com_ptr<IActivationFactory> GetActivationFactory(std::u16string_view class_name) {
  ClassTable& table = Table();
  std::u16string name(class_name);
  {
    std::lock_guard lock(table.mutex);
    if (auto found = table.builtin.find(name); found != table.builtin.end()) return found->second;
    if (auto found = table.loaded.find(name); found != table.loaded.end()) return found->second;
  }

  std::string directory = ExecutableDirectory();
  std::string tried;
  for (std::string const& file : LibraryCandidatesFor(class_name)) {
    // Beside the executable first, then wherever the dynamic loader looks.
    for (std::string const& path : {directory + "/" + file, file}) {
      if (com_ptr<IActivationFactory> factory = TryLibrary(path, name, tried)) {
        std::lock_guard lock(table.mutex);
        auto [entry, added] = table.loaded.emplace(name, factory);
        return entry->second;
      }
    }
  }
  ThrowStatus(status::class_not_registered,
              "Class not registered: " + Utf16ToUtf8(class_name) + "; looked in:" + tried);
}

}  // namespace platform
