// The seam between the script and the native host.
//
// Before the bundle runs, the host page defines three globals, the same ones
// React Native's own runtime provides, so that ordinary libraries work:
//
//   __turboModuleProxy(name)  the native module object, or null for a name the
//                             host does not know; every method returns a Promise
//                             that rejects with an Error carrying `code`,
//                             `message` and `userInfo`.
//   nativeModuleProxy         the same objects, looked up by property name.
//   RN$registerCallableModule(name, factory)
//                             how the script offers objects to the host: the
//                             host calls `factory()` (now or on first use) and
//                             then methods on what it returns. Events arrive as
//                             `emit(event, ...args)` on "RCTDeviceEventEmitter";
//                             start-up arrives as `runApplication(key, params)`
//                             on "AppRegistry".
//
// The globals are read on every lookup rather than once at load time, so the
// script never holds on to a stale table and tests can swap the host.

// Returns the native module registered under `name`, or null.
export function lookupNativeModule(name) {
  if (typeof name !== 'string') return null;
  const turbo = globalThis.__turboModuleProxy;
  if (typeof turbo === 'function') {
    return turbo(name) ?? null;
  }
  const proxy = globalThis.nativeModuleProxy;
  if (proxy != null) {
    return proxy[name] ?? null;
  }
  return null;
}

// Offers `factory()` to the host under `name`. Returns false when the page has
// no host (a plain browser), where there is nobody to call it.
export function registerCallableModule(name, factory) {
  const register = globalThis.RN$registerCallableModule;
  if (typeof register !== 'function') return false;
  register(name, factory);
  return true;
}
