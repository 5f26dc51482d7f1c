// expo-clipboard's native module on the desktop: the package's own functions
// run unchanged and reach the desktop clipboard (the host's "Clipboard"
// module, the one other programs paste from) through here. Its web half
// would ask navigator.clipboard, which the window's web view refuses to the
// page.
//
// The host carries plain text only. HTML asked for is answered with the
// clipboard's text; HTML given is put on the clipboard as its text, which
// is what the package's web half offers beside the markup. The image and
// URL functions are absent, so the package answers them with its own
// UnavailabilityError, as it does on a platform without them; a change
// event names plain text alone for the same reason.
import { lookupNativeModule } from '../bridge.js';
import { DeviceEventEmitter } from '../event_emitter.js';

export const clipboardEventName = 'onClipboardChanged';

// HTML's text as a reader sees it: tags and comments dropped, entities
// decoded, a line break where a line or a block ends.
export function htmlToPlainText(html) {
  const document = new DOMParser().parseFromString(String(html), 'text/html');
  for (const br of document.querySelectorAll('br')) br.replaceWith('\n');
  for (const block of document.querySelectorAll('p, div, li, tr, h1, h2, h3, h4, h5, h6')) block.append('\n');
  return (document.body?.textContent ?? '').replace(/\n+$/, '');
}

function clipboard() {
  const module = lookupNativeModule('Clipboard');
  if (!module) {
    const error = new Error("The 'AsyncClipboard' API is not available on this platform.");
    error.code = 'ERR_CLIPBOARD_UNAVAILABLE';
    throw error;
  }
  return module;
}

const listeners = new Set();

const ExpoClipboard = {
  async getStringAsync(_options) {
    return clipboard().getString();
  },
  async setStringAsync(text, options) {
    await clipboard().setString(options?.inputFormat === 'html' ? htmlToPlainText(text) : String(text ?? ''));
    return true;
  },
  async hasStringAsync() {
    return (await clipboard().getString()) !== '';
  },
  // The host says when the desktop clipboard changes hands (another
  // program copied, or the app did); the listener hears which of the
  // contents this module reads are there.
  addListener(eventName, listener) {
    if (eventName !== clipboardEventName) return { remove() {} };
    let removed = false;
    const subscription = DeviceEventEmitter.addListener('clipboardChanged', async () => {
      let text = '';
      try {
        text = await clipboard().getString();
      } catch {
        // An unreadable clipboard holds nothing this module can give.
      }
      if (!removed) listener({ contentTypes: text !== '' ? ['plain-text'] : [] });
    });
    const added = {
      remove() {
        removed = true;
        subscription.remove();
        listeners.delete(added);
      },
    };
    listeners.add(added);
    return added;
  },
  removeAllListeners(eventName) {
    if (eventName === clipboardEventName) for (const added of [...listeners]) added.remove();
  },
};

export default ExpoClipboard;
