import { lookupNativeModule } from './bridge.js';

// `NativeModules.TavStore` looks the module up through the host on each read.
// A name the host does not know reads as null, as with React Native's own
// module proxy; symbols and other non-names read as undefined.
export const NativeModules = new Proxy(Object.create(null), {
  get(_target, name) {
    return typeof name === 'string' ? lookupNativeModule(name) : undefined;
  },
  has(_target, name) {
    return typeof name === 'string' && lookupNativeModule(name) != null;
  },
});

function invariantViolation(message) {
  const error = new Error(message);
  error.name = 'Invariant Violation';
  return error;
}

export const TurboModuleRegistry = Object.freeze({
  // The module, or null when the host has none by that name.
  get(name) {
    return lookupNativeModule(name);
  },
  // The module; a missing one is a programming error and throws.
  getEnforcing(name) {
    const module = lookupNativeModule(name);
    if (module == null) {
      throw invariantViolation(
        `TurboModuleRegistry.getEnforcing(...): '${name}' could not be found. ` +
          'Verify that a module by this name is registered in the native binary.',
      );
    }
    return module;
  },
});
