import { DeviceEventEmitter } from 'react-native';
import { callNative, nativeModule } from './modules.js';

// The app's record of the links it was opened with. It starts listening as
// soon as the bundle runs, before anything renders, so that a link arriving
// during start-up is not lost; only then does it ask TavProtocol for the link
// that was waiting before the script was there.
let state = { status: 'starting', entries: [], error: null };
const subscribers = new Set();
let nextId = 1;

function update(patch) {
  state = { ...state, ...patch };
  for (const subscriber of subscribers) subscriber();
}

function add(url, via) {
  update({ entries: [{ id: nextId++, url, via, time: new Date() }, ...state.entries] });
}

let started = false;

export function startDeepLinks() {
  if (started) return;
  started = true;
  DeviceEventEmitter.addListener('url', (payload) => {
    add(typeof payload?.url === 'string' ? payload.url : String(payload?.url ?? payload), 'event');
  });
  if (nativeModule('TavProtocol') == null) {
    update({ status: 'unavailable' });
    return;
  }
  callNative('TavProtocol', 'ready').then(
    (url) => {
      if (url != null) add(String(url), 'ready');
      update({ status: url != null ? 'ready-with-link' : 'ready' });
    },
    (error) => update({ status: 'failed', error }),
  );
}

export function subscribeDeepLinks(subscriber) {
  subscribers.add(subscriber);
  return () => subscribers.delete(subscriber);
}

export function deepLinkState() {
  return state;
}
