import { Linking } from 'react-native';

// The app's record of the links it was opened with. It starts listening as
// soon as the bundle runs, before anything renders, so that a link arriving
// during start-up is not lost; then it asks Linking for the link the app
// was started with (kept by Linking, so navigation may ask too).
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
  Linking.addEventListener('url', ({ url }) => add(url, 'event'));
  Linking.getInitialURL().then(
    (url) => {
      if (url != null) add(url, 'ready');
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
