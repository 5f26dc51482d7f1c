import assert from 'node:assert/strict';
import { test } from 'node:test';
import { installFakeHost } from './fake_host.js';

const host = installFakeHost();
const { DeviceEventEmitter, NativeEventEmitter } = await import('../index.js');

// What the native side does to raise an event.
const nativeEmit = (event, ...args) => host.callable('RCTDeviceEventEmitter').emit(event, ...args);

test('RCTDeviceEventEmitter is registered and is DeviceEventEmitter', () => {
  assert.equal(host.callable('RCTDeviceEventEmitter'), DeviceEventEmitter);
});

test('listeners of both emitters receive what emit sends, with every argument, in order', () => {
  const seen = [];
  const context = { name: 'ctx' };
  const subscriptions = [
    DeviceEventEmitter.addListener('url', (...args) => seen.push(['device', ...args])),
    new NativeEventEmitter().addListener('url', (...args) => seen.push(['native', ...args])),
    new NativeEventEmitter({}).addListener(
      'url',
      function () {
        seen.push(['context', this.name]);
      },
      context,
    ),
    DeviceEventEmitter.addListener('other', () => seen.push(['other'])),
  ];
  nativeEmit('url', { url: 'tavrone://x/y?q=ü' }, 2);
  nativeEmit('unheard', 1);
  assert.deepEqual(seen, [
    ['device', { url: 'tavrone://x/y?q=ü' }, 2],
    ['native', { url: 'tavrone://x/y?q=ü' }, 2],
    ['context', 'ctx'],
  ]);
  for (const subscription of subscriptions) subscription.remove();
  assert.equal(DeviceEventEmitter.listenerCount('url'), 0);
});

test('remove() stops delivery, may be called twice and leaves the others alone', () => {
  const seen = [];
  const device = DeviceEventEmitter.addListener('url', (p) => seen.push(`device ${p}`));
  const native = new NativeEventEmitter().addListener('url', (p) => seen.push(`native ${p}`));
  const kept = DeviceEventEmitter.addListener('url', (p) => seen.push(`kept ${p}`));
  nativeEmit('url', 1);
  device.remove();
  native.remove();
  native.remove();
  nativeEmit('url', 2);
  assert.deepEqual(seen, ['device 1', 'native 1', 'kept 1', 'kept 2']);
  kept.remove();
  nativeEmit('url', 3);
  assert.equal(seen.length, 4);
});

test('a listener removed by an earlier one during emit does not get that event; one added waits', () => {
  const seen = [];
  let second = null;
  const first = DeviceEventEmitter.addListener('url', () => {
    seen.push('first');
    second.remove();
    DeviceEventEmitter.addListener('url', () => seen.push('added'));
  });
  second = DeviceEventEmitter.addListener('url', () => seen.push('second'));
  nativeEmit('url');
  assert.deepEqual(seen, ['first']);
  first.remove();
  nativeEmit('url');
  assert.deepEqual(seen, ['first', 'added']);
  DeviceEventEmitter.removeAllListeners('url');
  assert.equal(DeviceEventEmitter.listenerCount('url'), 0);
});

test('a module that counts its listeners is told as they come and go', () => {
  const calls = [];
  const module = {
    addListener: (event) => calls.push(['add', event]),
    removeListeners: (count) => calls.push(['remove', count]),
  };
  const emitter = new NativeEventEmitter(module);
  const a = emitter.addListener('url', () => {});
  emitter.addListener('url', () => {});
  emitter.addListener('url', () => {});
  a.remove();
  a.remove();
  emitter.removeAllListeners('url');
  assert.deepEqual(calls, [['add', 'url'], ['add', 'url'], ['add', 'url'], ['remove', 1], ['remove', 2]]);
  assert.equal(emitter.listenerCount('url'), 0);
  assert.throws(() => emitter.removeAllListeners(), TypeError);
});

test('a listener that is not a function is refused at once', () => {
  assert.throws(() => DeviceEventEmitter.addListener('url', null), TypeError);
  assert.equal(DeviceEventEmitter.listenerCount('url'), 0);
});

test('a failing listener count on the native side does not surface as an unhandled rejection', async () => {
  const failing = () => Promise.reject(new Error('not available in this build'));
  const emitter = new NativeEventEmitter({ addListener: failing, removeListeners: failing });
  let unhandled = 0;
  const onUnhandled = () => unhandled++;
  process.on('unhandledRejection', onUnhandled);
  emitter.addListener('url', () => {}).remove();
  await new Promise((resolve) => setTimeout(resolve, 10));
  process.off('unhandledRejection', onUnhandled);
  assert.equal(unhandled, 0);
});
