// Linking in tavrone's web view. The app is opened by `tavrone://` links:
// the one it was started with (or that arrived before the script ran) is the
// host's pending URL, and later ones arrive as "url" events. Opening a link
// hands it to the desktop's default handler, for the schemes the host lets
// out (http, https, mailto).
import { lookupNativeModule } from './bridge.js';
import { DeviceEventEmitter } from './event_emitter.js';

const kProtocolModule = 'TavProtocol';
// The app's own scheme: opening such a link opens the app itself, as on a
// phone, so it comes back as a "url" event without leaving the process.
const kOwnScheme = 'tavrone:';
const kLinkingModule = 'LinkingManager';

let initialURL = null;

// TavProtocol hands its pending URL out once; Linking asks once and keeps the
// answer so that the app and every library may ask.
function askInitialURL() {
  if (initialURL == null) {
    const protocol = lookupNativeModule(kProtocolModule);
    initialURL =
      protocol == null || typeof protocol.ready !== 'function'
        ? Promise.resolve(null)
        : protocol.ready().then(
            (url) => (typeof url === 'string' && url !== '' ? url : null),
            () => null,
          );
  }
  return initialURL;
}

// The host emits "url" events only once the protocol module is in use.
function startProtocol() {
  lookupNativeModule(kProtocolModule);
}

function linkingModule(method) {
  const module = lookupNativeModule(kLinkingModule);
  if (module == null || typeof module[method] !== 'function') {
    return Promise.reject(new Error(`Linking.${method} is not available outside tavrone's window`));
  }
  return null;
}

function checkURL(method, url) {
  if (typeof url !== 'string' || url === '') {
    return Promise.reject(new TypeError(`Linking.${method}: expected a URL string, got ${String(url)}`));
  }
  return null;
}

function isOwnLink(url) {
  return url.slice(0, kOwnScheme.length).toLowerCase() === kOwnScheme;
}

export function urlEventPayload(payload) {
  if (payload != null && typeof payload === 'object' && typeof payload.url === 'string') return { url: payload.url };
  return { url: String(payload?.url ?? payload ?? '') };
}

export const Linking = {
  getInitialURL() {
    return askInitialURL();
  },
  addEventListener(type, handler) {
    if (type !== 'url') throw new Error(`Linking.addEventListener: unknown event '${type}'`);
    if (typeof handler !== 'function') throw new TypeError('Linking.addEventListener: expected a function');
    startProtocol();
    // The initial URL is settled first: a link that was pending must not be
    // lost to an event that asks nobody.
    askInitialURL();
    return DeviceEventEmitter.addListener('url', (payload) => handler(urlEventPayload(payload)));
  },
  openURL(url) {
    const invalid = checkURL('openURL', url);
    if (invalid) return invalid;
    if (isOwnLink(url)) {
      // Delivered after the caller's turn, as a link from outside would be.
      return Promise.resolve().then(() => {
        DeviceEventEmitter.emit('url', { url });
        return true;
      });
    }
    return linkingModule('openURL') ?? lookupNativeModule(kLinkingModule).openURL(url);
  },
  canOpenURL(url) {
    const invalid = checkURL('canOpenURL', url);
    if (invalid) return invalid;
    if (isOwnLink(url)) return Promise.resolve(true);
    return linkingModule('canOpenURL') ?? lookupNativeModule(kLinkingModule).canOpenURL(url);
  },
  openSettings() {
    return Promise.reject(new Error('Linking.openSettings: the desktop has no settings page for one application'));
  },
  sendIntent() {
    return Promise.reject(new Error('Linking.sendIntent: Android intents do not exist on the desktop'));
  },
};

// For tests: forget the kept initial URL.
export function resetLinkingForTest() {
  initialURL = null;
}

export default Linking;
