import { TurboModuleRegistry } from 'react-native';

// The three native modules of the tavrone host, or null when the host has none
// by that name (an older host, or the page opened without one).
export const moduleNames = ['TavProtocol', 'TavImagePicker', 'TavStore'];

export function nativeModule(name) {
  return TurboModuleRegistry.get(name);
}

// Calls `method` on the named module; a missing module or method reads as a
// rejection, like any other failure of the call.
export function callNative(name, method, ...args) {
  const module = nativeModule(name);
  if (module == null || typeof module[method] !== 'function') {
    return Promise.reject(new Error(`${name}.${method} is not available in this host`));
  }
  try {
    return Promise.resolve(module[method](...args));
  } catch (error) {
    return Promise.reject(error);
  }
}
