import assert from 'node:assert/strict';
import { test } from 'node:test';
import { installFakeHost, nativeError } from './fake_host.js';

// The store's rule for a file name: what it keeps of a key.
const kept = (key) => key.replace(/[^A-Za-z0-9._-]/g, '');

// TavStore as the host has it: one item per file name.
function fakeStore() {
  const files = new Map();
  return {
    files,
    failNext: null,
    async getItem(key) {
      if (this.failNext) throw nativeError(this.failNext);
      return files.has(kept(key)) ? files.get(kept(key)) : null;
    },
    async setItem(key, value) {
      if (this.failNext) throw nativeError(this.failNext);
      files.set(kept(key), String(value));
    },
    async removeItem(key) {
      files.delete(kept(key));
    },
  };
}

const store = fakeStore();
const picks = [];
const picker = {
  async pickImages(options) {
    picks.push(options);
    return picks.answer;
  },
};
const host = installFakeHost({ modules: { TavStore: store, TavImagePicker: picker } });
// The synchronous channel, as the host page gives it.
globalThis.__tavrone = {
  callSync(module, method, args) {
    assert.equal(module, 'TavStore');
    const name = kept(args[0]);
    if (method === 'getItem') return store.files.has(name) ? store.files.get(name) : null;
    if (method === 'setItem') store.files.set(name, args[1]);
    return null;
  },
};
const { itemName, parseItemName } = await import('../packages/item_names.js');
const { default: SecureStore } = await import('../packages/expo_secure_store.js');
const { default: Keychain } = await import('../packages/keychain_manager.js');
const { default: ExpoPicker } = await import('../packages/expo_image_picker.js');
const RNPicker = await import('../packages/image_picker.js');

test('item names: every key and namespace maps to a distinct name the store keeps whole, and back', () => {
  const cases = [
    ['expo-secure-store', '', 'token'],
    ['expo-secure-store', 'work', 'token'],
    ['expo-secure-store', '', 'work_.token'],
    ['keychain', 'internet', 'https://api.example.com/v1?x=1'],
    ['keychain', 'internet', 'https:apiexample.comv1x1'],
    ['keychain', 'generic', 'user/a'],
    ['keychain', 'generic', 'usera'],
    ['keychain', 'generic', 'Grüße 😀'],
    ['keychain', 'generic', 'Gre'],
    ['keychain', 'generic', '_5f'],
    ['keychain', 'generic', '_'],
    ['keychain', 'generic', ''],
    ['keychain', '', 'generic_.'],
  ];
  const names = new Set();
  for (const [owner, namespace, key] of cases) {
    const name = itemName(owner, namespace, key);
    assert.equal(kept(name), name, `${key} keeps every character`);
    assert.deepEqual(parseItemName(name), { owner, namespace, key }, key);
    names.add(name);
  }
  assert.equal(names.size, cases.length, 'no two keys share a name');
});

test('item names: a name too long for a file becomes a digest, still one per key', () => {
  const long = 'ü'.repeat(200);
  const name = itemName('keychain', 'generic', long);
  assert.ok(name.length <= 200 && kept(name) === name, name);
  assert.equal(parseItemName(name), null);
  assert.notEqual(itemName('keychain', 'generic', `${long}x`), name);
  assert.equal(itemName('keychain', 'generic', long), name);
});

test('expo-secure-store: values by key and keychainService, async and sync, kept apart', async () => {
  await SecureStore.setValueWithKeyAsync('one', 'token', {});
  await SecureStore.setValueWithKeyAsync('two', 'token', { keychainService: 'work/2' });
  assert.equal(await SecureStore.getValueWithKeyAsync('token', {}), 'one');
  assert.equal(await SecureStore.getValueWithKeyAsync('token', { keychainService: 'work/2' }), 'two');
  assert.equal(await SecureStore.getValueWithKeyAsync('token', { keychainService: 'work2' }), null);
  assert.equal(SecureStore.getValueWithKeySync('token', { keychainService: 'work/2' }), 'two');
  assert.equal(SecureStore.setValueWithKeySync('three', 'sync', {}), true);
  assert.equal(await SecureStore.getValueWithKeyAsync('sync', {}), 'three');
  await SecureStore.deleteValueWithKeyAsync('token', {});
  assert.equal(await SecureStore.getValueWithKeyAsync('token', {}), null);
  assert.equal(await SecureStore.getValueWithKeyAsync('token', { keychainService: 'work/2' }), 'two');
  assert.equal(SecureStore.canUseBiometricAuthentication(), false);
});

test('expo-secure-store: failures carry the package\'s codes and the store\'s message', async () => {
  const rows = [
    ['ERR_DECRYPT', () => SecureStore.getValueWithKeyAsync('k', {}), /Could not decrypt the value for key 'k'.*disk on fire/],
    ['ERR_WRITE', () => SecureStore.setValueWithKeyAsync('v', 'k', {}), /writing to key: 'k'.*disk on fire/],
    ['ERR_DELETE', () => SecureStore.deleteValueWithKeyAsync('k', { keychainService: 's' }), /under keychain 's'/],
    ['ERR_AUTHENTICATION', () => SecureStore.getValueWithKeyAsync('k', { requireAuthentication: true }), /biometric/],
  ];
  for (const [code, call, message] of rows) {
    store.failNext = 'disk on fire';
    store.removeItem = async () => {
      throw nativeError('disk on fire');
    };
    await assert.rejects(call, (error) => error.code === code && message.test(error.message), code);
  }
  store.failNext = null;
  store.removeItem = async (key) => {
    store.files.delete(kept(key));
  };
});

test('react-native-keychain: generic and internet credentials, listing, reset, no biometry', async () => {
  assert.deepEqual(await Keychain.setGenericPasswordForOptions({}, 'zuck', 'ponies'), { service: 'tavrone', storage: 'keychain' });
  await Keychain.setGenericPasswordForOptions({ service: 'mail/imap' }, 'me', 'pw');
  await Keychain.setInternetCredentialsForServer('https://a.example/x?y', 'u', 'p');
  assert.deepEqual(await Keychain.getGenericPasswordForOptions({}), {
    service: 'tavrone', username: 'zuck', password: 'ponies', storage: 'keychain',
  });
  assert.equal((await Keychain.getGenericPasswordForOptions({ service: 'mailimap' })), false);
  assert.equal((await Keychain.getInternetCredentialsForServer('https://a.example/x?y')).username, 'u');
  assert.equal(await Keychain.hasInternetCredentialsForOptions({ server: 'https://a.example/x?y' }), true);
  assert.deepEqual(await Keychain.getAllGenericPasswordServices(), ['tavrone', 'mail/imap']);
  assert.deepEqual(await Keychain.getAllInternetCredentialServers(), ['https://a.example/x?y']);
  assert.equal(await Keychain.resetGenericPasswordForOptions({ service: 'mail/imap' }), true);
  assert.equal(await Keychain.hasGenericPasswordForOptions({ service: 'mail/imap' }), false);
  assert.deepEqual(await Keychain.getAllGenericPasswordServices(), ['tavrone']);
  assert.equal(await Keychain.getSupportedBiometryType(), null);
  await assert.rejects(Keychain.setGenericPasswordForOptions({}, 'zuck', undefined), { code: 'E_INVALID_PARAMETERS' });
  store.failNext = 'no space left';
  await assert.rejects(Keychain.getGenericPasswordForOptions({}), { code: 'E_STORAGE_ACCESS_ERROR', message: 'no space left' });
  store.failNext = null;
  // Nothing of a value shows in a name.
  assert.ok([...store.files.keys()].every((name) => !name.includes('ponies')));
});

const image = { uri: 'tavrone-app://app/.tavrone/files/0123/a.jpg', width: 300, height: 200, fileName: 'a.jpg', type: 'image/jpeg', fileSize: 1234, base64: 'QUJD' };

test('expo-image-picker: options reach the chooser, results take the package\'s shape', async () => {
  picks.length = 0;
  picks.answer = [image, { ...image, fileName: 'b.png', type: 'image/png' }];
  const result = await ExpoPicker.launchImageLibraryAsync({ allowsMultipleSelection: true, selectionLimit: 3, quality: 0.5, base64: true, exif: true });
  assert.deepEqual(picks[0], { multiple: true, limit: 3, quality: 0.5, base64: true });
  assert.equal(result.canceled, false);
  assert.deepEqual(result.assets[1], {
    uri: image.uri, assetId: null, width: 300, height: 200, type: 'image', fileName: 'b.png', fileSize: 1234,
    mimeType: 'image/png', exif: { Orientation: 1 }, base64: 'QUJD', duration: null,
  });
  picks.answer = null;
  assert.deepEqual(await ExpoPicker.launchImageLibraryAsync({}), { canceled: true, assets: null });
  assert.deepEqual(picks[1], { multiple: false, limit: 0, quality: 1, base64: false });
  assert.equal(ExpoPicker.launchCameraAsync, undefined);
  assert.equal((await ExpoPicker.requestCameraPermissionsAsync()).granted, true);
  assert.equal((await ExpoPicker.getMediaLibraryPermissionsAsync(false)).status, 'granted');
});

test('react-native-image-picker: options, shape, cancel, camera unavailable, callback', async () => {
  picks.length = 0;
  picks.answer = [image];
  const calls = [];
  const result = await RNPicker.imageLibrary({ mediaType: 'photo', maxWidth: 300, maxHeight: 400, quality: 0.8 }, (r) => calls.push(r));
  assert.deepEqual(picks[0], { multiple: false, limit: 0, maxWidth: 300, maxHeight: 400, quality: 0.8, base64: false });
  assert.deepEqual(result, { didCancel: false, assets: [{ uri: image.uri, width: 300, height: 200, fileName: 'a.jpg', fileSize: 1234, type: 'image/jpeg' }] });
  assert.deepEqual(calls, [result]);
  await RNPicker.imageLibrary({ mediaType: 'photo', selectionLimit: 0, includeBase64: true });
  assert.deepEqual(picks[1], { multiple: true, limit: 0, maxWidth: 0, maxHeight: 0, quality: 1, base64: true });
  picks.answer = null;
  assert.deepEqual(await RNPicker.imageLibrary({ mediaType: 'photo' }), { didCancel: true });
  assert.equal((await RNPicker.imageLibrary({ mediaType: 'video' })).errorCode, 'others');
  assert.equal((await RNPicker.camera({ mediaType: 'photo' })).errorCode, 'camera_unavailable');
  assert.ok(host);
});
