// Clipboard through the desktop clipboard (the host's "Clipboard" module).
import { lookupNativeModule } from './bridge.js';

function module() {
  return lookupNativeModule('Clipboard');
}

export const Clipboard = {
  getString() {
    return module()?.getString() ?? Promise.resolve('');
  },
  setString(text) {
    module()?.setString(text == null ? '' : String(text)).catch((error) => {
      console.error(`Clipboard.setString failed: ${error?.message ?? error}`);
    });
  },
  hasString() {
    return Clipboard.getString().then((text) => text !== '');
  },
  isAvailable() {
    return module() != null;
  },
};

export default Clipboard;
