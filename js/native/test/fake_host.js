// The globals the native host defines before the bundle runs, with modules
// and callable modules the test can see. Install it before importing the
// package: the callable modules are registered at import time.
export function installFakeHost({ modules = {}, turbo = true } = {}) {
  const callables = new Map();
  const lookup = (name) => (Object.hasOwn(modules, name) ? modules[name] : null);
  const host = {
    modules,
    callables,
    // What the host does to reach a callable module: the factory's object.
    callable(name) {
      const factory = callables.get(name);
      if (factory == null) throw new Error(`no callable module ${name}`);
      return factory();
    },
  };
  globalThis.RN$registerCallableModule = (name, factory) => {
    callables.set(name, factory);
  };
  globalThis.nativeModuleProxy = new Proxy({}, { get: (_target, name) => lookup(name) });
  if (turbo) {
    globalThis.__turboModuleProxy = lookup;
  } else {
    delete globalThis.__turboModuleProxy;
  }
  return host;
}

// A rejection as the host makes it.
export function nativeError(message) {
  return Object.assign(new Error(message), { code: 'EUNSPECIFIED', userInfo: null });
}
