// The desktop's keyring, as the protection keys use it: the Secret Service
// on the session bus (GNOME Keyring, KDE Wallet, KeePassXC), through
// libsecret.
//
// It is a runtime class, "Windows.Security.Credentials.PasswordVault" (the
// credential locker it stands for), so libsecret and what it pulls in load
// only in a process that asks for a key, from Windows.Security.Credentials.so
// beside the executable.
//
// One secret is kept per key folder: an item of the schema
// "io.github.tavrone.StoreKey" whose attribute "folder" is the folder's path,
// labelled so that the user recognises it in their keyring manager. Every
// call may wait: for the bus, and for the user at the desktop's unlock
// prompt. Calls are made from worker threads only.
//
// Implemented in secret_service.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/activation.h"

namespace platform::security {

inline constexpr std::u16string_view kSecretServiceClassName = u"Windows.Security.Credentials.PasswordVault";

struct ISecretService : virtual IInspectable {
  // Whether a Secret Service answers on the session bus: one runs, or the
  // bus starts one on demand. No session bus (a headless machine) is no.
  virtual bool Answers() = 0;
  // The secret kept for the folder, after unlocking its keyring through the
  // desktop's prompt where it is locked; nothing when none is kept (the
  // default keyring unlocked to be sure). Raises the platform error, naming
  // the keyring, when it stays locked or the service fails.
  virtual std::optional<std::string> Find(std::string_view folder) = 0;
  // Keeps the secret for the folder in the default keyring (unlocked first
  // as above), replacing any kept before. Returns the keyring's name.
  virtual std::string Keep(std::string_view folder, std::string_view secret) = 0;
  // The name of the keyring the secret for the folder is in, or would go
  // to, for messages; empty when the service cannot say.
  virtual std::string KeyringName(std::string_view folder) = 0;
};

// The keyring's class, or null when the session gives no bus or the
// library cannot be loaded (then there is no Secret Service to use).
com_ptr<ISecretService> OpenSecretService();

}  // namespace platform::security
