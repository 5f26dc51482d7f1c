// Appearance follows the desktop's colour-scheme preference, which the host
// reads (the settings portal, else GTK's settings) and reports as
// "appearanceChanged". Until the host's first answer, and in a plain
// browser, the page's `prefers-color-scheme` stands in. An app may force a
// scheme with setColorScheme, as in React Native.
import { useSyncExternalStore } from 'react';
import { Appearance as WebAppearance } from 'react-native-web';
import { lookupNativeModule } from './bridge.js';
import { DeviceEventEmitter } from './event_emitter.js';

const listeners = new Set();
let desktopScheme = null;
let forcedScheme = null;
let reported = null;

function normalize(scheme) {
  return scheme === 'dark' || scheme === 'light' ? scheme : null;
}

function current() {
  return forcedScheme ?? desktopScheme ?? WebAppearance.getColorScheme() ?? 'light';
}

function notify() {
  const scheme = current();
  if (scheme === reported) return;
  reported = scheme;
  for (const listener of [...listeners]) listener({ colorScheme: scheme });
}

export function setDesktopColorScheme(scheme) {
  desktopScheme = normalize(scheme);
  notify();
}

export const Appearance = {
  getColorScheme() {
    return current();
  },
  setColorScheme(scheme) {
    forcedScheme = normalize(scheme);
    notify();
  },
  addChangeListener(listener) {
    if (typeof listener !== 'function') throw new TypeError('Appearance.addChangeListener: expected a function');
    reported ??= current();
    listeners.add(listener);
    return { remove: () => listeners.delete(listener) };
  },
};

export function useColorScheme() {
  return useSyncExternalStore(
    (onChange) => Appearance.addChangeListener(onChange).remove,
    current,
    current,
  );
}

DeviceEventEmitter.addListener('appearanceChanged', (payload) => setDesktopColorScheme(payload?.colorScheme));
WebAppearance.addChangeListener(() => notify());
lookupNativeModule('Appearance')
  ?.getColorScheme()
  .then(setDesktopColorScheme, () => {});

export default Appearance;
