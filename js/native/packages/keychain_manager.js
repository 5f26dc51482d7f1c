// react-native-keychain's native module on the desktop: the package's own
// functions run unchanged and keep each credential as one item of the
// shell's store, encrypted for the user as every item is. Generic passwords
// are kept by service, internet credentials by server, each in a namespace
// of its own; the services and servers in use are kept in an item too, for
// the package's listing functions, since the store itself lists nothing.
// There is no biometric or passcode prompt on this desktop: the
// authentication options are accepted and have no effect, and the checks
// for them answer none.
import { itemName } from './item_names.js';
import * as store from './store.js';

const kOwner = 'keychain';
// What a service is when the app names none, as a phone's bundle id would be.
const kDefaultService = 'tavrone';
const kStorage = 'keychain';

const kGeneric = 'generic';
const kInternet = 'internet';
const kIndex = 'index';

function failure(code, message, cause) {
  const error = new Error(message);
  error.code = code;
  if (cause !== undefined) error.cause = cause;
  return error;
}

async function storage(work) {
  try {
    return await work();
  } catch (error) {
    throw failure('E_STORAGE_ACCESS_ERROR', error?.message ?? String(error), error);
  }
}

function checkCredentials(username, password) {
  if (typeof username !== 'string' || typeof password !== 'string') {
    throw failure('E_INVALID_PARAMETERS', 'The username and the password must be strings');
  }
}

const serviceOf = (options) => (typeof options?.service === 'string' ? options.service : kDefaultService);

function serverOf(options) {
  if (typeof options?.server !== 'string') throw failure('E_INVALID_PARAMETERS', 'A server must be given');
  return options.server;
}

// The names in use of one kind, as the index item keeps them. Changes to
// it are made one after another, so two calls never lose each other's.
let indexChanges = Promise.resolve();

async function listed(kind) {
  const text = await store.getItem(itemName(kOwner, kIndex, kind));
  if (text == null) return [];
  try {
    const names = JSON.parse(text);
    return Array.isArray(names) ? names.filter((name) => typeof name === 'string') : [];
  } catch {
    return [];
  }
}

function changeIndex(kind, change) {
  const next = indexChanges.then(async () => {
    const before = await listed(kind);
    const after = change(before);
    if (after.length !== before.length || after.some((name, i) => name !== before[i])) {
      await store.setItem(itemName(kOwner, kIndex, kind), JSON.stringify(after));
    }
  });
  indexChanges = next.catch(() => {});
  return next;
}

async function save(kind, key, username, password) {
  checkCredentials(username, password);
  await storage(async () => {
    await store.setItem(itemName(kOwner, kind, key), JSON.stringify({ username, password }));
    await changeIndex(kind, (names) => (names.includes(key) ? names : [...names, key]));
  });
}

async function load(kind, key) {
  return storage(async () => {
    const text = await store.getItem(itemName(kOwner, kind, key));
    if (text == null) return null;
    const { username, password } = JSON.parse(text);
    return { username, password };
  });
}

async function reset(kind, key) {
  await storage(async () => {
    await store.removeItem(itemName(kOwner, kind, key));
    await changeIndex(kind, (names) => names.filter((name) => name !== key));
  });
  return true;
}

const RNKeychainManager = {
  async setGenericPasswordForOptions(options, username, password) {
    const service = serviceOf(options);
    await save(kGeneric, service, username, password);
    return { service, storage: kStorage };
  },
  async getGenericPasswordForOptions(options) {
    const service = serviceOf(options);
    const found = await load(kGeneric, service);
    return found == null ? false : { service, ...found, storage: kStorage };
  },
  async hasGenericPasswordForOptions(options) {
    return (await load(kGeneric, serviceOf(options))) != null;
  },
  resetGenericPasswordForOptions(options) {
    return reset(kGeneric, serviceOf(options));
  },
  getAllGenericPasswordServices() {
    return storage(() => listed(kGeneric));
  },
  getAllInternetCredentialServers() {
    return storage(() => listed(kInternet));
  },
  async setInternetCredentialsForServer(server, username, password) {
    if (typeof server !== 'string') throw failure('E_INVALID_PARAMETERS', 'A server must be given');
    await save(kInternet, server, username, password);
    return { service: server, storage: kStorage };
  },
  async getInternetCredentialsForServer(server) {
    if (typeof server !== 'string') throw failure('E_INVALID_PARAMETERS', 'A server must be given');
    const found = await load(kInternet, server);
    return found == null ? false : { server, service: server, ...found, storage: kStorage };
  },
  async hasInternetCredentialsForOptions(options) {
    return (await load(kInternet, serverOf(options))) != null;
  },
  resetInternetCredentialsForOptions(options) {
    return reset(kInternet, serverOf(options));
  },
  async getSupportedBiometryType() {
    return null;
  },
  async canCheckAuthentication() {
    return false;
  },
  async isPasscodeAuthAvailable() {
    return false;
  },
};

export default RNKeychainManager;
