import assert from 'node:assert/strict';
import { test } from 'node:test';
import { installFakeHost, nativeError } from './fake_host.js';

const store = {
  getItem: async (key) => (key === 'theme' ? 'dark' : null),
  setItem: async () => {
    throw nativeError('not available in this build');
  },
};
const host = installFakeHost({ modules: { TavStore: store } });
const { NativeModules, TurboModuleRegistry } = await import('../index.js');

test('known modules are the host objects, by every route', () => {
  assert.equal(NativeModules.TavStore, store);
  assert.equal(TurboModuleRegistry.get('TavStore'), store);
  assert.equal(TurboModuleRegistry.getEnforcing('TavStore'), store);
  assert.ok('TavStore' in NativeModules);
});

test('unknown modules read as null; getEnforcing throws an invariant violation', () => {
  for (const name of ['TavNothing', '', 'constructor', '__proto__']) {
    assert.equal(NativeModules[name], null, name);
    assert.equal(TurboModuleRegistry.get(name), null, name);
    assert.ok(!(name in NativeModules), name);
    assert.throws(
      () => TurboModuleRegistry.getEnforcing(name),
      (error) => error.name === 'Invariant Violation' && error.message.includes(`'${name}' could not be found`),
      name,
    );
  }
  assert.equal(NativeModules[Symbol.iterator], undefined);
});

test('lookups see the host as it is now, also without __turboModuleProxy', () => {
  const later = { ready: async () => null };
  host.modules.TavProtocol = later;
  assert.equal(TurboModuleRegistry.get('TavProtocol'), later);
  installFakeHost({ modules: { TavProtocol: later }, turbo: false });
  assert.equal(NativeModules.TavProtocol, later);
  assert.equal(TurboModuleRegistry.get('TavStore'), null);
  delete globalThis.nativeModuleProxy;
  assert.equal(TurboModuleRegistry.get('TavProtocol'), null);
  assert.equal(NativeModules.TavProtocol, null);
});

test('promises and rejections pass through untouched', async () => {
  installFakeHost({ modules: { TavStore: store } });
  assert.equal(await NativeModules.TavStore.getItem('theme'), 'dark');
  assert.equal(await TurboModuleRegistry.getEnforcing('TavStore').getItem('other'), null);
  await assert.rejects(NativeModules.TavStore.setItem('k', 'v'), {
    code: 'EUNSPECIFIED',
    message: 'not available in this build',
    userInfo: null,
  });
});
