// BackHandler: the desktop's back gestures raise "hardwareBackPress". The
// host reports the mouse's back button; the keys are seen here, after the
// page had its turn: Escape when no one used it (a dialog that closes on
// Escape stops it), Alt+Left always unless prevented.
//
// As on Android, the listener subscribed last is asked first, and the first
// that returns true ends the press. A press nobody handles does nothing: a
// desktop window does not close on Escape.
import { DeviceEventEmitter } from './event_emitter.js';

const kEvent = 'hardwareBackPress';
const listeners = [];

function checkType(type) {
  if (type !== kEvent) throw new Error(`BackHandler: unknown event '${type}'`);
}

// Runs the listeners, newest first; answers whether one handled the press.
export function dispatchBackPress() {
  for (const listener of [...listeners].reverse()) {
    if (!listeners.includes(listener)) continue;
    if (listener() === true) return true;
  }
  return false;
}

export const BackHandler = {
  addEventListener(type, handler) {
    checkType(type);
    if (typeof handler !== 'function') throw new TypeError('BackHandler.addEventListener: expected a function');
    listeners.push(handler);
    return { remove: () => BackHandler.removeEventListener(type, handler) };
  },
  removeEventListener(type, handler) {
    checkType(type);
    const at = listeners.lastIndexOf(handler);
    if (at >= 0) listeners.splice(at, 1);
  },
  exitApp() {
    globalThis.close?.();
  },
};

// Watches the page's keys. The Escape press counts only if its keydown also
// reached the window unused: a page that handled the keydown owns the keyup.
export function watchBackKeys(target = globalThis.window) {
  if (target?.addEventListener == null) return () => {};
  let escapeDown = false;
  const onKeyDown = (event) => {
    if (event.key === 'Escape') {
      escapeDown = !event.defaultPrevented && !event.repeat && !event.isComposing;
      return;
    }
    if (event.key === 'ArrowLeft' && event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey) {
      if (event.defaultPrevented || event.repeat) return;
      if (dispatchBackPress()) event.preventDefault();
    }
  };
  const onKeyUp = (event) => {
    if (event.key !== 'Escape') return;
    const armed = escapeDown;
    escapeDown = false;
    if (!armed || event.defaultPrevented) return;
    if (dispatchBackPress()) event.preventDefault();
  };
  target.addEventListener('keydown', onKeyDown);
  target.addEventListener('keyup', onKeyUp);
  return () => {
    target.removeEventListener('keydown', onKeyDown);
    target.removeEventListener('keyup', onKeyUp);
  };
}

DeviceEventEmitter.addListener(kEvent, () => {
  dispatchBackPress();
});
watchBackKeys();

export default BackHandler;
