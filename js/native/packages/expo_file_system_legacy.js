// expo-file-system's legacy API ("expo-file-system/legacy") on the desktop:
// the package's own functions run unchanged and reach the same folders,
// through the same host module, as its File and Directory classes
// (expo_file_system.js). Its web half is a shim with no functions at all.
//
// The functions here are the ones the desktop has; for the others
// (downloads, uploads, content URIs, the Storage Access Framework) the
// package raises its own UnavailabilityError.
import { base64ToBytes, bytesToBase64, callAsync, knownFolders, lastName } from './expo_file_system.js';

// What the legacy functions say when a file is not there, for the calls
// whose options make that no error.
const isMissing = (type) => type === 'none';

async function typeOf(uri) {
  return (await callAsync('info', uri)).type;
}

const ExponentFileSystem = {
  get documentDirectory() {
    return knownFolders().document;
  },
  get cacheDirectory() {
    return knownFolders().cache;
  },
  bundleDirectory: null,

  // Times in seconds, as the legacy API gives them.
  async getInfoAsync(uri, options) {
    const found = await callAsync('info', uri);
    if (found.type !== 'file' && found.type !== 'directory') return { exists: false, isDirectory: false, uri };
    const isDirectory = found.type === 'directory';
    return {
      exists: true,
      isDirectory,
      uri: isDirectory && !uri.endsWith('/') ? `${uri}/` : uri,
      size: isDirectory && options?.size ? await callAsync('size', uri) : found.size,
      modificationTime: found.modificationTime / 1000,
      ...(options?.md5 && !isDirectory ? { md5: await callAsync('md5', uri) } : {}),
    };
  },

  async readAsStringAsync(uri, options) {
    if (options?.encoding !== 'base64') return callAsync('read', uri, 'utf8');
    const content = await callAsync('read', uri, 'base64');
    if (options.position == null && options.length == null) return content;
    const bytes = base64ToBytes(content);
    const start = options.position ?? 0;
    return bytesToBase64(bytes.subarray(start, options.length == null ? undefined : start + options.length));
  },

  async writeAsStringAsync(uri, contents, options) {
    await callAsync('write', uri, String(contents), {
      encoding: options?.encoding === 'base64' ? 'base64' : 'utf8',
      append: !!options?.append,
    });
  },

  async deleteAsync(uri, options) {
    if (options?.idempotent && isMissing(await typeOf(uri))) return;
    await callAsync('delete', uri);
  },

  // The destination is replaced, as the package's native halves do.
  async moveAsync({ from, to }) {
    await callAsync('move', from, to, { overwrite: true });
  },

  async copyAsync({ from, to }) {
    await callAsync('copy', from, to, { overwrite: true });
  },

  // With intermediates, a folder already there is no error.
  async makeDirectoryAsync(uri, options) {
    const intermediates = !!options?.intermediates;
    await callAsync('createDirectory', uri, { intermediates, idempotent: intermediates, overwrite: false });
  },

  async readDirectoryAsync(uri) {
    const records = await callAsync('list', uri);
    return records.map(({ uri: entry }) => decodeURIComponent(lastName(entry)));
  },

  async getFreeDiskStorageAsync() {
    return (await callAsync('diskSpace')).available;
  },

  async getTotalDiskCapacityAsync() {
    return (await callAsync('diskSpace')).total;
  },

  addListener() {
    return { remove() {} };
  },
  removeListeners() {},
  removeAllListeners() {},
};

export default ExponentFileSystem;
