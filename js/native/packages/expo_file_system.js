// expo-file-system's native module on the desktop: the package's own
// File, Directory and Paths classes run unchanged on top of the classes
// here, which reach the app's document and cache folders through the
// host's "TavFiles" module. The package's web half only warns that it is
// unsupported and has none of the methods its classes call.
//
// The package's synchronous members (write, create, exists, list, textSync,
// ...) wait for the host's answer, as a phone's JavaScript thread waits for
// a synchronous native function; text(), bytes(), copy() and move() are
// ordinary calls. Bytes cross as Base64. Failures carry the codes and
// messages the host gives, which are the package's own. What the desktop
// does not offer (file handles and streams, network transfers, watching,
// the pickers) fails with the package's UnavailabilityError.
import { lookupNativeModule } from '../bridge.js';

const kModule = 'TavFiles';

function host() {
  const module = lookupNativeModule(kModule);
  if (module == null) throw new Error('The shell has no TavFiles module');
  return module;
}

export function callSync(method, ...args) {
  const page = globalThis.__tavrone;
  if (page == null || typeof page.callSync !== 'function') {
    throw new Error("expo-file-system's synchronous calls need the shell's host page");
  }
  return page.callSync(kModule, method, args);
}

export const callAsync = (method, ...args) => host()[method](...args);

function unavailable(name) {
  const error = new Error(
    `The method or property FileSystem.${name} is not available on desktop, are you sure you've linked all the native dependencies properly?`,
  );
  error.code = 'ERR_UNAVAILABLE';
  return error;
}

// A Uint8Array (or any view, or an ArrayBuffer) as Base64, and back.
const kChunk = 0x8000;
export function bytesToBase64(content) {
  const bytes =
    content instanceof ArrayBuffer
      ? new Uint8Array(content)
      : new Uint8Array(content.buffer, content.byteOffset, content.byteLength);
  let binary = '';
  for (let at = 0; at < bytes.length; at += kChunk) {
    binary += String.fromCharCode.apply(null, bytes.subarray(at, at + kChunk));
  }
  return btoa(binary);
}

export function base64ToBytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The folders' URIs, asked once: they stay for the life of the page.
let folders = null;
export const knownFolders = () => (folders ??= callSync('folders'));

const withSlash = (uri) => (uri.endsWith('/') ? uri : `${uri}/`);
const withoutSlash = (uri) => (uri.length > 'file:///'.length ? uri.replace(/\/+$/, '') : uri);
export const lastName = (uri) => withoutSlash(uri).slice(withoutSlash(uri).lastIndexOf('/') + 1);
const parentOf = (uri) => withoutSlash(uri).slice(0, withoutSlash(uri).lastIndexOf('/') + 1);

function info(uri) {
  return callSync('info', uri);
}

// What a page may not reach does not exist for it, as on a phone.
function typeOf(uri) {
  try {
    return info(uri).type;
  } catch (error) {
    if (error?.code === 'ERR_MISSING_PERMISSION') return 'none';
    throw error;
  }
}

const kMimeTypes = {
  txt: 'text/plain',
  md: 'text/markdown',
  csv: 'text/csv',
  html: 'text/html',
  htm: 'text/html',
  css: 'text/css',
  js: 'text/javascript',
  json: 'application/json',
  xml: 'application/xml',
  pdf: 'application/pdf',
  zip: 'application/zip',
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
  heic: 'image/heic',
  mp3: 'audio/mpeg',
  wav: 'audio/wav',
  mp4: 'video/mp4',
  mov: 'video/quicktime',
};

// Where a copy or move of source to destination lands, as the package's
// native halves decide it: into a folder under the source's own name (a
// folder onto a folder that is not there yet becomes that folder), onto a
// file as that file.
function destinationOf(source, destination) {
  if (destination instanceof FileSystemDirectory) {
    if (source instanceof FileSystemFile) return withSlash(destination.uri) + lastName(source.uri);
    return destination.exists ? `${withSlash(destination.uri)}${lastName(source.uri)}/` : destination.uri;
  }
  if (!(source instanceof FileSystemFile)) {
    const error = new Error('Unable to copy or move a directory to a file');
    error.code = 'ERR_COPY_OR_MOVE_DIRECTORY_TO_FILE';
    throw error;
  }
  return destination.uri;
}

// What File and Directory share: the URI and the operations on it.
class FileSystemPath {
  #uri;

  constructor(uri) {
    this.#uri = String(uri ?? '');
  }

  get uri() {
    return this.#uri;
  }

  _moved(to) {
    this.#uri = this instanceof FileSystemDirectory ? withSlash(to) : withoutSlash(to);
  }

  delete() {
    callSync('delete', this.uri);
  }

  copySync(destination, options) {
    callSync('copy', this.uri, destinationOf(this, destination), { overwrite: !!options?.overwrite });
  }

  async copy(destination, options) {
    await callAsync('copy', this.uri, destinationOf(this, destination), { overwrite: !!options?.overwrite });
  }

  moveSync(destination, options) {
    const to = destinationOf(this, destination);
    callSync('move', this.uri, to, { overwrite: !!options?.overwrite });
    this._moved(to);
  }

  async move(destination, options) {
    const to = destinationOf(this, destination);
    await callAsync('move', this.uri, to, { overwrite: !!options?.overwrite });
    this._moved(to);
  }

  rename(newName) {
    const to = parentOf(this.uri) + encodeURIComponent(String(newName));
    callSync('move', this.uri, to, { overwrite: false });
    this._moved(to);
  }

  watch() {
    throw unavailable('watch');
  }
}

class FileSystemFile extends FileSystemPath {
  constructor(uri) {
    super(withoutSlash(String(uri ?? '')));
  }

  validatePath() {}

  get exists() {
    return typeOf(this.uri) === 'file';
  }

  create(options) {
    callSync('createFile', this.uri, { overwrite: !!options?.overwrite, intermediates: !!options?.intermediates });
  }

  write(content, options) {
    const append = !!options?.append;
    if (typeof content === 'string') {
      callSync('write', this.uri, content, { encoding: options?.encoding === 'base64' ? 'base64' : 'utf8', append });
    } else if (content instanceof ArrayBuffer || ArrayBuffer.isView(content)) {
      callSync('write', this.uri, bytesToBase64(content), { encoding: 'base64', append });
    } else {
      throw new TypeError('File.write takes a string or a Uint8Array');
    }
  }

  async text() {
    return callAsync('read', this.uri, 'utf8');
  }

  textSync() {
    return callSync('read', this.uri, 'utf8');
  }

  async base64() {
    return callAsync('read', this.uri, 'base64');
  }

  base64Sync() {
    return callSync('read', this.uri, 'base64');
  }

  async bytes() {
    return base64ToBytes(await this.base64());
  }

  bytesSync() {
    return base64ToBytes(this.base64Sync());
  }

  info(options) {
    const found = info(this.uri);
    if (found.type !== 'file') return { exists: false, uri: this.uri };
    return {
      exists: true,
      uri: this.uri,
      size: found.size,
      modificationTime: found.modificationTime,
      ...(found.creationTime ? { creationTime: found.creationTime } : {}),
      ...(options?.md5 ? { md5: callSync('md5', this.uri) } : {}),
    };
  }

  get size() {
    const found = info(this.uri);
    return found.type === 'file' ? found.size : 0;
  }

  get md5() {
    return this.exists ? callSync('md5', this.uri) : null;
  }

  get modificationTime() {
    const found = info(this.uri);
    return found.type === 'file' ? found.modificationTime : null;
  }

  get lastModified() {
    return this.modificationTime;
  }

  get creationTime() {
    const found = info(this.uri);
    return found.type === 'file' && found.creationTime ? found.creationTime : null;
  }

  get type() {
    const name = lastName(this.uri);
    const dot = name.lastIndexOf('.');
    return (dot > 0 && kMimeTypes[name.slice(dot + 1).toLowerCase()]) || '';
  }

  get contentUri() {
    return this.uri;
  }

  open() {
    throw unavailable('open');
  }
}

class FileSystemDirectory extends FileSystemPath {
  constructor(uri) {
    super(withSlash(String(uri ?? '')));
  }

  validatePath() {}

  get exists() {
    return typeOf(this.uri) === 'directory';
  }

  create(options) {
    callSync('createDirectory', this.uri, {
      overwrite: !!options?.overwrite,
      intermediates: !!options?.intermediates,
      idempotent: !!options?.idempotent,
    });
  }

  createFile(name, _mimeType) {
    const uri = this.uri + encodeURIComponent(String(name));
    callSync('createFile', uri, { overwrite: false, intermediates: false });
    return { uri };
  }

  createDirectory(name) {
    const uri = `${this.uri}${encodeURIComponent(String(name))}/`;
    callSync('createDirectory', uri, { overwrite: false, intermediates: false, idempotent: false });
    return { uri };
  }

  listAsRecords() {
    return callSync('list', this.uri);
  }

  list() {
    return this.listAsRecords().map(({ uri, isDirectory }) =>
      isDirectory ? new FileSystemDirectory(uri) : new FileSystemFile(uri),
    );
  }

  info() {
    const found = info(this.uri);
    if (found.type !== 'directory') return { exists: false, uri: this.uri };
    return {
      exists: true,
      uri: this.uri,
      size: callSync('size', this.uri),
      files: this.listAsRecords().map(({ uri }) => decodeURIComponent(lastName(uri))),
      modificationTime: found.modificationTime,
      ...(found.creationTime ? { creationTime: found.creationTime } : {}),
    };
  }

  get size() {
    return this.exists ? callSync('size', this.uri) : null;
  }
}

class FileSystemUploadTask {
  start() {
    return Promise.reject(unavailable('FileSystemUploadTask.start'));
  }
  cancel() {}
  addListener() {
    return { remove() {} };
  }
  release() {}
}

class FileSystemDownloadTask {
  start() {
    return Promise.reject(unavailable('FileSystemDownloadTask.start'));
  }
  pause() {
    return { resumeData: '' };
  }
  resume() {
    return Promise.reject(unavailable('FileSystemDownloadTask.resume'));
  }
  cancel() {}
  addListener() {
    return { remove() {} };
  }
  release() {}
}

class FileSystemWatcher {
  constructor() {
    throw unavailable('FileSystemWatcher');
  }
}

const ExpoFileSystem = {
  FileSystemFile,
  FileSystemDirectory,
  FileSystemUploadTask,
  FileSystemDownloadTask,
  FileSystemWatcher,
  downloadFileAsync: () => Promise.reject(unavailable('downloadFileAsync')),
  cancelDownloadAsync() {},
  pickDirectoryAsync: () => Promise.reject(unavailable('pickDirectoryAsync')),
  pickFileAsync: () => Promise.reject(unavailable('pickFileAsync')),
  info(uri) {
    const type = typeOf(String(uri));
    return { exists: type !== 'none', isDirectory: type === 'none' ? null : type === 'directory' };
  },
  get totalDiskSpace() {
    return callSync('diskSpace').total;
  },
  get availableDiskSpace() {
    return callSync('diskSpace').available;
  },
  get documentDirectory() {
    return knownFolders().document;
  },
  get cacheDirectory() {
    return knownFolders().cache;
  },
  // The bundle is the shell's, not a folder of the app's to read.
  get bundleDirectory() {
    return '';
  },
  addListener() {
    return { remove() {} };
  },
  removeAllListeners() {},
};

export default ExpoFileSystem;
