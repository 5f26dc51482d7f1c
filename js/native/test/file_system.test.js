import assert from 'node:assert/strict';
import { test } from 'node:test';
import { installFakeHost } from './fake_host.js';

// What reaches TavFiles, synchronously and not; each call answers with what
// the test put in `answers` for its method.
const calls = [];
const answers = {};
const answer = (method, args) => {
  calls.push([method, ...args]);
  const given = answers[method];
  return typeof given === 'function' ? given(...args) : given ?? null;
};
const files = new Proxy({}, { get: (_target, method) => async (...args) => answer(method, args) });
installFakeHost({ modules: { TavFiles: files } });
globalThis.__tavrone = {
  callSync(module, method, args) {
    assert.equal(module, 'TavFiles');
    return answer(method, args);
  },
};
const { default: ExpoFileSystem, bytesToBase64, base64ToBytes } = await import('../packages/expo_file_system.js');
const { FileSystemFile: File, FileSystemDirectory: Directory } = ExpoFileSystem;

test('expo-file-system: bytes cross as Base64, whatever view of a buffer the app gives', () => {
  const all = Uint8Array.from({ length: 256 }, (_, i) => i);
  assert.deepEqual(base64ToBytes(bytesToBase64(all)), all);
  // A view into the middle of a larger buffer gives its own bytes only.
  const view = new Uint8Array(all.buffer, 250, 4);
  assert.equal(bytesToBase64(view), Buffer.from([250, 251, 252, 253]).toString('base64'));
  assert.equal(bytesToBase64(new Uint16Array([0x0201]).subarray(0, 1)), Buffer.from([1, 2]).toString('base64'));
  // Longer than one chunk of the conversion.
  const long = Uint8Array.from({ length: 100_000 }, (_, i) => (i * 7) & 255);
  assert.equal(bytesToBase64(long), Buffer.from(long).toString('base64'));

  calls.length = 0;
  new File('file:///d/data.bin').write(view, { append: true });
  assert.deepEqual(calls, [['write', 'file:///d/data.bin', '+vv8/Q==', { encoding: 'base64', append: true }]]);
  answers.read = (_uri, encoding) => (encoding === 'base64' ? '+vv8/Q==' : 'text');
  assert.deepEqual([...new File('file:///d/data.bin').bytesSync()], [250, 251, 252, 253]);
});

test('expo-file-system: a copy or move lands where the package says, and the moved object follows', async () => {
  const kinds = { 'file:///d/sub/': 'directory', 'file:///d/new/': 'none' };
  answers.info = (uri) => ({ type: kinds[uri] ?? 'file', size: 1, modificationTime: 1, creationTime: 0 });
  const rows = [
    [new File('file:///d/a.txt'), new Directory('file:///d/sub'), 'file:///d/sub/a.txt'],
    [new File('file:///d/a.txt'), new File('file:///d/b.txt'), 'file:///d/b.txt'],
    // A folder into a folder that is there goes inside it; onto one that is
    // not there becomes it.
    [new Directory('file:///d/x'), new Directory('file:///d/sub'), 'file:///d/sub/x/'],
    [new Directory('file:///d/x'), new Directory('file:///d/new'), 'file:///d/new/'],
  ];
  for (const [source, destination, landing] of rows) {
    calls.length = 0;
    await source.move(destination, { overwrite: true });
    assert.deepEqual(calls.at(-1).slice(0, 3), ['move', calls.at(-1)[1], landing]);
    assert.equal(source.uri, landing);
  }
  assert.throws(() => new Directory('file:///d/x').copySync(new File('file:///d/f')), {
    code: 'ERR_COPY_OR_MOVE_DIRECTORY_TO_FILE',
  });
});

test('expo-file-system: a path the host refuses does not exist for the app; other failures surface', () => {
  answers.info = () => {
    throw Object.assign(new Error('Missing permission for uri: file:///etc/passwd'), { code: 'ERR_MISSING_PERMISSION' });
  };
  assert.equal(new File('file:///etc/passwd').exists, false);
  assert.deepEqual(ExpoFileSystem.info('file:///etc/passwd'), { exists: false, isDirectory: null });
  answers.info = () => {
    throw Object.assign(new Error('Unable to get info'), { code: 'ERR_UNABLE_TO_GET_INFO' });
  };
  assert.throws(() => new File('file:///d/a').exists, { code: 'ERR_UNABLE_TO_GET_INFO' });
  assert.throws(() => new File('file:///d/a').open(), { code: 'ERR_UNAVAILABLE' });
});
