// The shell's store as the packages' modules use it: TavStore's promise
// methods, and the same calls made synchronously for the packages that
// offer synchronous functions (the page waits for the host's answer, as a
// phone's JavaScript thread waits for a synchronous native function).
import { lookupNativeModule } from '../bridge.js';

function store() {
  const module = lookupNativeModule('TavStore');
  if (module == null) throw new Error('The shell has no TavStore module');
  return module;
}

export const getItem = (name) => store().getItem(name);
export const setItem = (name, value) => store().setItem(name, value);
export const removeItem = (name) => store().removeItem(name);

function callSync(method, args) {
  const host = globalThis.__tavrone;
  if (host == null || typeof host.callSync !== 'function') {
    throw new Error('Synchronous store calls need the shell\'s host page');
  }
  return host.callSync('TavStore', method, args);
}

export const getItemSync = (name) => callSync('getItem', [name]);
export const setItemSync = (name, value) => {
  callSync('setItem', [name, value]);
};
