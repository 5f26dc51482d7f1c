import { registerCallableModule } from './bridge.js';

// A listener registry keyed by event name. Listeners run in the order they
// were added; a listener removed while an event is being delivered still gets
// that event only if it had already been called, and one added meanwhile
// waits for the next event.
export class EventEmitter {
  #listeners = new Map();

  addListener(eventType, listener, context) {
    if (typeof listener !== 'function') {
      throw new TypeError(`EventEmitter.addListener(...): expected a function for '${eventType}'`);
    }
    let registrations = this.#listeners.get(eventType);
    if (registrations == null) {
      registrations = new Set();
      this.#listeners.set(eventType, registrations);
    }
    const registration = { listener, context };
    registrations.add(registration);
    return {
      remove: () => {
        registrations.delete(registration);
        if (registrations.size === 0 && this.#listeners.get(eventType) === registrations) {
          this.#listeners.delete(eventType);
        }
      },
    };
  }

  emit(eventType, ...args) {
    const registrations = this.#listeners.get(eventType);
    if (registrations == null) return;
    for (const registration of [...registrations]) {
      if (!registrations.has(registration)) continue;
      registration.listener.apply(registration.context, args);
    }
  }

  removeAllListeners(eventType) {
    if (eventType == null) {
      this.#listeners.clear();
    } else {
      this.#listeners.delete(eventType);
    }
  }

  listenerCount(eventType) {
    return this.#listeners.get(eventType)?.size ?? 0;
  }
}

// The one process-wide emitter. The host delivers native events by calling
// `emit` on it as the callable module "RCTDeviceEventEmitter".
export const DeviceEventEmitter = new EventEmitter();

registerCallableModule('RCTDeviceEventEmitter', () => DeviceEventEmitter);

// An emitter for the events of one native module. All of them travel through
// DeviceEventEmitter; a module that counts its listeners (one with both
// `addListener` and `removeListeners`) is told when they come and go.
export class NativeEventEmitter {
  #nativeModule = null;

  constructor(nativeModule) {
    if (
      nativeModule != null &&
      typeof nativeModule.addListener === 'function' &&
      typeof nativeModule.removeListeners === 'function'
    ) {
      this.#nativeModule = nativeModule;
    }
  }

  addListener(eventType, listener, context) {
    const nativeModule = this.#nativeModule;
    notify(nativeModule?.addListener(eventType));
    let subscription = DeviceEventEmitter.addListener(eventType, listener, context);
    return {
      remove: () => {
        if (subscription == null) return;
        subscription.remove();
        subscription = null;
        notify(nativeModule?.removeListeners(1));
      },
    };
  }

  emit(eventType, ...args) {
    DeviceEventEmitter.emit(eventType, ...args);
  }

  removeAllListeners(eventType) {
    if (eventType == null) {
      throw new TypeError('NativeEventEmitter.removeAllListeners() requires an event name');
    }
    const count = this.listenerCount(eventType);
    DeviceEventEmitter.removeAllListeners(eventType);
    if (count > 0) notify(this.#nativeModule?.removeListeners(count));
  }

  listenerCount(eventType) {
    return DeviceEventEmitter.listenerCount(eventType);
  }
}

// Native methods return promises; the listener bookkeeping is advisory, so a
// failed one must not surface as an unhandled rejection.
function notify(result) {
  if (result != null && typeof result.then === 'function') {
    result.then(undefined, () => {});
  }
}
