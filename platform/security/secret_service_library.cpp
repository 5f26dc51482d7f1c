// Windows.Security.Credentials.so: the keyring on libsecret.
//
// The session bus is the one the desktop session gives: the address in
// DBUS_SESSION_BUS_ADDRESS, else the socket $XDG_RUNTIME_DIR/bus. With
// neither there is no Secret Service here, and none is started: GLib would
// otherwise try to launch a bus of its own for an X display, which outlives
// the app and has no keyring the user knows.
//
// Locked keyrings. A search finds locked items too (their secrets stay
// out of reach); they are unlocked through the service, which shows the
// desktop's own prompt and waits for the user. A keyring that the user does
// not unlock (the prompt dismissed, or no prompt can be shown) is an error
// naming it: the caller must then neither make a new key nor fall back to
// another one. Some services hide the items of a locked keyring altogether,
// so "nothing found" counts only once the default keyring is unlocked.
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/activation.h"
#include "platform/core/glib_ptr.h"
#include "platform/core/platform_error.h"
#include "platform/security/secret_service.h"

namespace platform::security {
namespace {

constexpr char kSecretsName[] = "org.freedesktop.secrets";

SecretSchema const kStoreKeySchema = {
    "io.github.tavrone.StoreKey",
    SECRET_SCHEMA_NONE,
    {{"folder", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct ListFree {
  void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};
using ObjectList = std::unique_ptr<GList, ListFree>;

struct HashTableUnref {
  void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};

struct SecretValueUnref {
  void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};

[[noreturn]] void ThrowServiceError(GError* error, std::string const& doing) {
  GErrorPtr owned(error);
  ThrowStatus(status::fail, "The desktop's keyring (Secret Service) failed " + doing + ": " +
                                (error ? error->message : "no reason given"));
}

std::optional<std::string> SessionBusAddress() {
  if (char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  char const* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return std::nullopt;
  std::string socket = std::string(runtime) + "/bus";
  struct stat info {};
  if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  GFreePtr<char> escaped(g_dbus_address_escape_value(socket.c_str()));
  return "unix:path=" + std::string(escaped.get());
}

bool BusKnows(GDBusConnection* bus, char const* method, char const* answer_type) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      g_str_equal(method, "NameHasOwner") ? g_variant_new("(s)", kSecretsName) : nullptr,
      G_VARIANT_TYPE(answer_type), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) return false;
  bool known = false;
  if (g_str_equal(answer_type, "(b)")) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    known = owned;
  } else {
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    char const* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name)) known = known || g_str_equal(name, kSecretsName);
    g_variant_iter_free(names);
  }
  g_variant_unref(reply);
  return known;
}

class LibsecretService final : public Implements<ISecretService> {
 public:
  bool Answers() override {
    std::optional<std::string> address = SessionBusAddress();
    if (!address) return false;
    GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    if (!bus) return false;
    bool answers = BusKnows(bus.get(), "NameHasOwner", "(b)") || BusKnows(bus.get(), "ListActivatableNames", "(as)");
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    return answers;
  }

  std::optional<std::string> Find(std::string_view folder) override {
    SecretService* service = Service();
    if (std::optional<std::string> found = Search(service, folder)) return found;
    // A locked keyring may hide its items: look again once it is open.
    GObjectPtr<SecretCollection> keyring = DefaultKeyring(service);
    if (keyring && secret_collection_get_locked(keyring.get())) {
      Unlock(service, keyring.get());
      return Search(service, folder);
    }
    return std::nullopt;
  }

  std::string Keep(std::string_view folder, std::string_view secret) override {
    SecretService* service = Service();
    GObjectPtr<SecretCollection> keyring = DefaultKeyring(service);
    if (!keyring) {
      ThrowStatus(status::not_ready, "The desktop's keyring (Secret Service) has no default keyring to keep the "
                                     "store's key in");
    }
    if (secret_collection_get_locked(keyring.get())) Unlock(service, keyring.get());
    std::string path(folder);
    std::unique_ptr<GHashTable, HashTableUnref> attributes(
        secret_attributes_build(&kStoreKeySchema, "folder", path.c_str(), nullptr));
    std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    std::string label = "tavrone: key of the app's encrypted store (" + path + ")";
    GError* error = nullptr;
    GObjectPtr<SecretItem> item(secret_item_create_sync(keyring.get(), &kStoreKeySchema, attributes.get(),
                                                        label.c_str(), value.get(), SECRET_ITEM_CREATE_REPLACE,
                                                        nullptr, &error));
    if (!item) ThrowServiceError(error, "to keep the store's key in the keyring " + NameOf(keyring.get()));
    return NameOf(keyring.get());
  }

  std::string KeyringName(std::string_view folder) override {
    try {
      SecretService* service = Service();
      std::string path(folder);
      std::unique_ptr<GHashTable, HashTableUnref> attributes(
          secret_attributes_build(&kStoreKeySchema, "folder", path.c_str(), nullptr));
      ObjectList items(secret_service_search_sync(service, &kStoreKeySchema, attributes.get(), SECRET_SEARCH_ALL,
                                                  nullptr, nullptr));
      if (items) return KeyringNameOf(service, SECRET_ITEM(items.get()->data));
      GObjectPtr<SecretCollection> keyring = DefaultKeyring(service);
      return keyring ? NameOf(keyring.get()) : std::string();
    } catch (PlatformError const&) {
      return {};
    }
  }

 private:
  SecretService* Service() {
    if (service_) return service_.get();
    GError* error = nullptr;
    service_.reset(secret_service_get_sync(
        static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS), nullptr,
        &error));
    if (!service_) ThrowServiceError(error, "to answer on the session bus");
    return service_.get();
  }

  std::optional<std::string> Search(SecretService* service, std::string_view folder) {
    std::string path(folder);
    std::unique_ptr<GHashTable, HashTableUnref> attributes(
        secret_attributes_build(&kStoreKeySchema, "folder", path.c_str(), nullptr));
    GError* error = nullptr;
    ObjectList items(secret_service_search_sync(
        service, &kStoreKeySchema, attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error));
    if (error) ThrowServiceError(error, "to look for the store's key");
    SecretItem* locked = nullptr;
    for (GList* at = items.get(); at; at = at->next) {
      SecretItem* item = SECRET_ITEM(at->data);
      if (secret_item_get_locked(item)) {
        locked = locked ? locked : item;
        continue;
      }
      std::unique_ptr<SecretValue, SecretValueUnref> value(secret_item_get_secret(item));
      if (!value) {
        GError* load_error = nullptr;
        GList one{item, nullptr, nullptr};
        if (!secret_item_load_secrets_sync(&one, nullptr, &load_error)) {
          ThrowServiceError(load_error, "to give the store's key");
        }
        value.reset(secret_item_get_secret(item));
      }
      if (!value) continue;
      gsize length = 0;
      gchar const* bytes = secret_value_get(value.get(), &length);
      return std::string(bytes, length);
    }
    if (locked) {
      ThrowStatus(status::access_denied, "The keyring " + KeyringNameOf(service, locked) +
                                             " that holds the store's key is locked and was not unlocked");
    }
    return std::nullopt;
  }

  GObjectPtr<SecretCollection> DefaultKeyring(SecretService* service) {
    GError* error = nullptr;
    GObjectPtr<SecretCollection> keyring(
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error) ThrowServiceError(error, "to name its default keyring");
    return keyring;
  }

  // Through the desktop's prompt; waits for the user.
  void Unlock(SecretService* service, SecretCollection* keyring) {
    GList one{keyring, nullptr, nullptr};
    GList* unlocked = nullptr;
    GError* error = nullptr;
    secret_service_unlock_sync(service, &one, nullptr, &unlocked, &error);
    bool opened = g_list_find(unlocked, keyring) != nullptr;
    g_list_free_full(unlocked, g_object_unref);
    GErrorPtr reason(error);
    if (!opened) {
      ThrowStatus(status::access_denied,
                  "The keyring " + NameOf(keyring) + " is locked and was not unlocked" +
                      (reason ? " (" + std::string(reason->message) + ")" : " (the unlock prompt was dismissed)"));
    }
  }

  static std::string NameOf(SecretCollection* keyring) {
    GFreePtr<char> label(secret_collection_get_label(keyring));
    if (label && *label) return "\"" + std::string(label.get()) + "\"";
    return g_dbus_proxy_get_object_path(G_DBUS_PROXY(keyring));
  }

  // The keyring an item is in: its collection's path is the item's without
  // the last step.
  static std::string KeyringNameOf(SecretService* service, SecretItem* item) {
    std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    path = path.substr(0, path.rfind('/'));
    ObjectList keyrings(secret_service_get_collections(service));
    for (GList* at = keyrings.get(); at; at = at->next) {
      if (path == g_dbus_proxy_get_object_path(G_DBUS_PROXY(at->data))) return NameOf(SECRET_COLLECTION(at->data));
    }
    return path;
  }

  GObjectPtr<SecretService> service_;
};

}  // namespace
}  // namespace platform::security

extern "C" __attribute__((visibility("default"))) platform::hresult DllGetActivationFactory(
    char16_t const* class_name, platform::IActivationFactory** factory) {
  using namespace platform;
  *factory = nullptr;
  try {
    if (std::u16string_view(class_name) != security::kSecretServiceClassName) return status::class_not_registered;
    *factory = make<DefaultActivationFactory<security::LibsecretService>>().detach();
    return status::ok;
  } catch (...) {
    return StatusFromCurrentException();
  }
}
