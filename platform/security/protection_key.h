// The keys behind data protection.
//
// Master key. One random 32-byte key per user, in
// $XDG_CONFIG_HOME/tavrone/master-key (default ~/.config/tavrone/master-key),
// folder 0700, file 0600. It is kept apart from the item folder
// ($XDG_DATA_HOME/tavrone) so that nothing the store does to its items (a
// "removeItem" deletes whatever bears the name, folders included) can reach
// it, and so that the items alone, copied anywhere, are of no use.
//
// The folder is opened as private_folder.h says (never a link, never another
// user's). The key file must be a regular file of this user's with a single
// name; a looser mode of the user's own file is tightened to 0600. A key file
// that is a link, another user's, or has a second name is refused, and no new
// key is ever made over it: another user could have planted it to read or
// forge what we protect.
//
// Creation is race-free: the key is written and flushed under a temporary
// name made with O_EXCL, then published by renameat2(RENAME_NOREPLACE), which
// never replaces an existing name. Two processes that both find no key each write their own
// temporary file, exactly one link succeeds, and the other process reads the
// winner's key: no reader ever sees a half-written key, and no two keys are
// ever in use. A key file that exists but cannot be opened, read or is not
// exactly 32 bytes is an error: minting a new key over it would make every
// item written so far unreadable for good.
//
// In the desktop's keyring. Where a Secret Service answers on the session
// bus (secret_service.h), the master key is kept there rather than in the
// file: a copy of the home folder then opens nothing without the user's
// login secret. The first key of a folder is made there; a file key found
// is moved there: kept, read back, checked to open an item it opened
// before, and only then is the marker master-key.keyring written beside it
// (naming the keyring and the key's fingerprint) and the file removed. The
// marker is what tells a later process that the key is in the keyring, so
// that a keyring that does not answer, stays locked or has lost the key is
// an error naming it, never a reason to make a new key. A move that cannot
// be made (the keyring locked) leaves the file key in use, says why once on
// stderr, and is tried again by the next process. With no Secret Service,
// or TAVRONE_KEY_STORE=file, the file key stays as above. Deciding and
// moving happen under a lock on the key folder, one process at a time.
//
// Working key. BLAKE2b keyed with the master key over a context string, the
// uid and the machine id. It is made once per process (again only after a
// failure), so a store call reads neither the key file nor the machine id. A blob copied to another user (another uid) or
// another machine (another machine id) opens under a different working key
// and is refused, even when the master key file was copied along.
//
// Machine id. /etc/machine-id, else /var/lib/dbus/machine-id, trimmed; a
// file that is absent or empty is passed over. A file that exists but cannot
// be read is an error, for the same reason as with the key. When neither
// holds an id (a bare container), the working key is bound to the master key
// and the uid alone, deliberately: the store keeps working there. Should a
// machine id appear later, the items written before it are refused as
// protected under another key; they are never misread.
//
// Implemented in protection_key.cpp.
#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/security/protected_blob.h"

namespace platform::security {

inline constexpr char const* kMachineIdFiles[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};

// The folder of the master key.
std::string MasterKeyFolder();

// The master key in the folder, made first when there is none.
SecretKey LoadOrCreateMasterKey(std::string const& folder);

// The first machine id found in the files, trimmed; empty when none holds
// one.
std::string ReadMachineId(std::span<char const* const> files = kMachineIdFiles);

SecretKey DeriveWorkingKey(SecretKey const& master_key, uid_t uid, std::string_view machine_id);

// The working key of the current user on this machine, made on first use.
SecretKey CurrentWorkingKey();

// The working key when it has been made already (for the key folder and uid
// of the moment); empty when making it would read or write the key file.
std::optional<SecretKey> KeptWorkingKey();

}  // namespace platform::security
