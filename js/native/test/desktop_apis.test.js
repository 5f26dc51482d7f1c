import assert from 'node:assert/strict';
import { test } from 'node:test';
import { installFakeHost, nativeError } from './fake_host.js';

// The host's modules as the script sees them; each call is recorded.
const calls = [];
let readyAnswers = ['tavrone://open/item?id=3'];
let alertAnswer = { action: 'buttonClicked', index: 0 };
const host = installFakeHost({
  modules: {
    TavProtocol: {
      ready: async () => {
        calls.push(['ready']);
        return readyAnswers.shift() ?? null;
      },
    },
    LinkingManager: {
      openURL: async (url) => {
        calls.push(['openURL', url]);
        if (!/^(https?|mailto):/i.test(url)) throw nativeError('Only http:, https: and mailto: addresses can be opened');
        return true;
      },
      canOpenURL: async (url) => /^(https?|mailto):/i.test(url),
    },
    AlertManager: {
      showAlert: async (config) => {
        calls.push(['showAlert', config]);
        return alertAnswer;
      },
    },
  },
});
const { Linking, BackHandler, Alert, DeviceEventEmitter } = await import('../index.js');
const { alertConfig } = await import('../alert.js');
const { dispatchBackPress, watchBackKeys } = await import('../back_handler.js');
const { resetLinkingForTest } = await import('../linking.js');

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

test('getInitialURL asks the host once and gives every caller the pending URL', async () => {
  calls.length = 0;
  const answers = await Promise.all([Linking.getInitialURL(), Linking.getInitialURL()]);
  assert.deepEqual(answers, ['tavrone://open/item?id=3', 'tavrone://open/item?id=3']);
  assert.equal(await Linking.getInitialURL(), 'tavrone://open/item?id=3');
  assert.deepEqual(calls, [['ready']]);
});

test('getInitialURL: no link, an empty one or a failing host all read as null', async () => {
  for (const answer of [null, '', Promise.reject(nativeError('gone'))]) {
    resetLinkingForTest();
    host.modules.TavProtocol.ready = async () => answer;
    assert.equal(await Linking.getInitialURL(), null);
  }
  resetLinkingForTest();
  delete host.modules.TavProtocol;
  assert.equal(await Linking.getInitialURL(), null);
});

test('url events reach Linking listeners as {url} until removed', () => {
  const seen = [];
  const subscription = Linking.addEventListener('url', (event) => seen.push(event));
  host.callable('RCTDeviceEventEmitter').emit('url', { url: 'tavrone://a' });
  DeviceEventEmitter.emit('url', { url: 'tavrone://b', extra: 1 });
  subscription.remove();
  DeviceEventEmitter.emit('url', { url: 'tavrone://c' });
  assert.deepEqual(seen, [{ url: 'tavrone://a' }, { url: 'tavrone://b' }]);
  assert.throws(() => Linking.addEventListener('link', () => {}), /unknown event 'link'/);
});

test('openURL and canOpenURL go to the host; refusals and bad arguments reject', async () => {
  calls.length = 0;
  assert.equal(await Linking.openURL('https://example.org/a'), true);
  await assert.rejects(Linking.openURL('file:///etc/passwd'), /Only http:, https: and mailto:/);
  await assert.rejects(Linking.openURL(''), TypeError);
  await assert.rejects(Linking.openURL(undefined), TypeError);
  assert.equal(await Linking.canOpenURL('mailto:a@example.org'), true);
  assert.equal(await Linking.canOpenURL('javascript:alert(1)'), false);
  assert.deepEqual(calls, [['openURL', 'https://example.org/a'], ['openURL', 'file:///etc/passwd']]);
  await assert.rejects(Linking.openSettings(), /no settings page/);
});

test("the app's own links open the app itself: a url event, never the desktop", async () => {
  calls.length = 0;
  const seen = [];
  const subscription = Linking.addEventListener('url', (event) => seen.push(event.url));
  assert.equal(await Linking.canOpenURL('TAVRONE://item/5'), true);
  assert.equal(await Linking.openURL('tavrone://item/5'), true);
  subscription.remove();
  assert.deepEqual(seen, ['tavrone://item/5']);
  assert.deepEqual(calls.filter(([kind]) => kind === 'openURL'), []);
});

test('BackHandler: newest listener first, the first that returns true stops the press', () => {
  const order = [];
  const first = BackHandler.addEventListener('hardwareBackPress', () => order.push('first') && false);
  const second = BackHandler.addEventListener('hardwareBackPress', () => {
    order.push('second');
    return true;
  });
  const third = BackHandler.addEventListener('hardwareBackPress', () => {
    order.push('third');
    return false;
  });
  assert.equal(dispatchBackPress(), true);
  assert.deepEqual(order, ['third', 'second']);

  order.length = 0;
  second.remove();
  host.callable('RCTDeviceEventEmitter').emit('hardwareBackPress');
  assert.deepEqual(order, ['third', 'first']);

  order.length = 0;
  first.remove();
  third.remove();
  assert.equal(dispatchBackPress(), false);
  assert.deepEqual(order, []);
  assert.throws(() => BackHandler.addEventListener('back', () => {}), /unknown event/);
});

test('BackHandler: a listener removed during a press is not asked', () => {
  const order = [];
  let late = null;
  const early = BackHandler.addEventListener('hardwareBackPress', () => order.push('early') && false);
  late = BackHandler.addEventListener('hardwareBackPress', () => {
    order.push('late');
    early.remove();
    return false;
  });
  dispatchBackPress();
  late.remove();
  assert.deepEqual(order, ['late']);
});

// A window stand-in that delivers key events to its listeners.
function keyTarget() {
  const listeners = { keydown: [], keyup: [] };
  return {
    addEventListener: (type, listener) => listeners[type].push(listener),
    removeEventListener: (type, listener) => listeners[type].splice(listeners[type].indexOf(listener), 1),
    press(key, { altKey = false, preventDown = false, preventUp = false } = {}) {
      const event = (prevent) => ({
        key,
        altKey,
        ctrlKey: false,
        metaKey: false,
        shiftKey: false,
        repeat: false,
        isComposing: false,
        defaultPrevented: prevent,
        preventDefault() {
          this.defaultPrevented = true;
        },
      });
      for (const listener of listeners.keydown) listener(event(preventDown));
      for (const listener of listeners.keyup) listener(event(preventUp));
    },
  };
}

test('Escape and Alt+Left press back unless the page used them', () => {
  const target = keyTarget();
  const stop = watchBackKeys(target);
  let presses = 0;
  const subscription = BackHandler.addEventListener('hardwareBackPress', () => {
    presses++;
    return true;
  });
  const cases = [
    { key: 'Escape', options: {}, expected: 1 },
    { key: 'Escape', options: { preventDown: true }, expected: 0 },
    { key: 'Escape', options: { preventUp: true }, expected: 0 },
    { key: 'ArrowLeft', options: { altKey: true }, expected: 1 },
    { key: 'ArrowLeft', options: {}, expected: 0 },
    { key: 'ArrowLeft', options: { altKey: true, preventDown: true }, expected: 0 },
    { key: 'Enter', options: {}, expected: 0 },
  ];
  for (const { key, options, expected } of cases) {
    presses = 0;
    target.press(key, options);
    assert.equal(presses, expected, `${key} ${JSON.stringify(options)}`);
  }
  subscription.remove();
  stop();
});

test('Alert arguments map to the dialog React Native would show', () => {
  const cases = [
    {
      name: 'title only: one OK button, not cancelable',
      args: ['Saved'],
      config: { title: 'Saved', message: '', buttons: [{ text: 'OK', style: 'default' }], cancelable: false },
    },
    {
      name: 'buttons keep their order and styles; unknown styles are default',
      args: [
        'Delete?',
        'It cannot be undone.',
        [{ text: 'Cancel', style: 'cancel' }, { text: 'Later', style: 'odd' }, { text: 'Delete', style: 'destructive' }],
        { cancelable: true },
      ],
      config: {
        title: 'Delete?',
        message: 'It cannot be undone.',
        buttons: [
          { text: 'Cancel', style: 'cancel' },
          { text: 'Later', style: 'default' },
          { text: 'Delete', style: 'destructive' },
        ],
        cancelable: true,
      },
    },
    {
      name: 'at most three buttons; empty text reads OK; non-strings are shown as text',
      args: [42, null, [{ text: '' }, { text: 7 }, { text: 'c' }, { text: 'd' }], { cancelable: 'yes' }],
      config: {
        title: '42',
        message: '',
        buttons: [
          { text: 'OK', style: 'default' },
          { text: '7', style: 'default' },
          { text: 'c', style: 'default' },
        ],
        cancelable: false,
      },
    },
    {
      name: 'an empty button list still gives OK',
      args: ['t', 'm', []],
      config: { title: 't', message: 'm', buttons: [{ text: 'OK', style: 'default' }], cancelable: false },
    },
  ];
  for (const { name, args, config } of cases) {
    assert.deepEqual(alertConfig(...args).config, config, name);
  }
});

test('Alert calls the pressed button, or onDismiss when dismissed', async () => {
  const pressed = [];
  const buttons = [
    { text: 'No', style: 'cancel', onPress: (text) => pressed.push(text) },
    { text: 'Yes', onPress: (text) => pressed.push(text) },
  ];
  alertAnswer = { action: 'buttonClicked', index: 1 };
  Alert.alert('Sure?', 'Really', buttons, { onDismiss: () => pressed.push('dismissed') });
  await settle();
  alertAnswer = { action: 'dismissed' };
  Alert.alert('Sure?', 'Really', buttons, { cancelable: true, onDismiss: () => pressed.push('dismissed') });
  await settle();
  assert.deepEqual(pressed, ['Yes', 'dismissed']);
  const shown = calls.filter(([kind]) => kind === 'showAlert').map(([, config]) => config.cancelable);
  assert.deepEqual(shown.slice(-2), [false, true]);
});
