// expo-secure-store's native module on the desktop: the package's own
// functions (its key and value checks included) run unchanged and reach the
// shell's store through here. Each value is an item of the store, encrypted
// for the user as every item is; `keychainService` is a namespace of its own.
// Failures carry the codes the package's native modules give theirs.
import { itemName } from './item_names.js';
import * as store from './store.js';

const kOwner = 'expo-secure-store';

const name = (key, options) => itemName(kOwner, options?.keychainService ?? '', key);
const keychainOf = (options) => options?.keychainService ?? 'default';

function failure(code, message, cause) {
  const error = new Error(message);
  error.code = code;
  if (cause !== undefined) error.cause = cause;
  return error;
}

// A desktop has no biometric prompt to bind a value to: a value the app
// wants guarded by one is refused rather than stored without it.
function checkAuthentication(options) {
  if (options?.requireAuthentication) {
    throw failure('ERR_AUTHENTICATION', 'Could not Authenticate the user: this computer offers no biometric authentication');
  }
}

const caused = (error) => error?.message ?? String(error);

async function guarded(code, describe, work) {
  try {
    return await work();
  } catch (error) {
    throw failure(code, `${describe}. Caused by: ${caused(error)}`, error);
  }
}

function guardedSync(code, describe, work) {
  try {
    return work();
  } catch (error) {
    throw failure(code, `${describe}. Caused by: ${caused(error)}`, error);
  }
}

const readFailure = (key, options) => `Could not decrypt the value for key '${key}' under keychain '${keychainOf(options)}'`;
const writeFailure = (key, options) => `An error occurred when writing to key: '${key}' under keychain: '${keychainOf(options)}'`;
const deleteFailure = (key, options) => `Could not delete the value for key '${key}' under keychain '${keychainOf(options)}'`;

const ExpoSecureStore = {
  AFTER_FIRST_UNLOCK: 0,
  AFTER_FIRST_UNLOCK_THIS_DEVICE_ONLY: 1,
  ALWAYS: 2,
  WHEN_PASSCODE_SET_THIS_DEVICE_ONLY: 3,
  ALWAYS_THIS_DEVICE_ONLY: 4,
  WHEN_UNLOCKED: 5,
  WHEN_UNLOCKED_THIS_DEVICE_ONLY: 6,

  async getValueWithKeyAsync(key, options) {
    checkAuthentication(options);
    return guarded('ERR_DECRYPT', readFailure(key, options), () => store.getItem(name(key, options)));
  },
  async setValueWithKeyAsync(value, key, options) {
    checkAuthentication(options);
    await guarded('ERR_WRITE', writeFailure(key, options), () => store.setItem(name(key, options), value));
    return true;
  },
  async deleteValueWithKeyAsync(key, options) {
    await guarded('ERR_DELETE', deleteFailure(key, options), () => store.removeItem(name(key, options)));
  },
  getValueWithKeySync(key, options) {
    checkAuthentication(options);
    return guardedSync('ERR_DECRYPT', readFailure(key, options), () => store.getItemSync(name(key, options)));
  },
  setValueWithKeySync(value, key, options) {
    checkAuthentication(options);
    guardedSync('ERR_WRITE', writeFailure(key, options), () => store.setItemSync(name(key, options), value));
    return true;
  },
  canUseBiometricAuthentication() {
    return false;
  },
};

export default ExpoSecureStore;
