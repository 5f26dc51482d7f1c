// Runs in the page before anything else (injected at document start into the
// top frame only). It gives the script the globals React Native's own
// script side expects of its host:
//   __turboModuleProxy(name)   the module object, or null for a name no
//                              package announced; each method returns a Promise
//   nativeModuleProxy          the same objects, by property name
//   RN$registerCallableModule(name, factory)
// and keeps, out of the script's way, the host's end of the bridge
// (__tavrone): settling calls, emitting events, starting the application.
// The native side puts in the configuration below:
//   {"modules": {"Name": ["method", ...]}, "componentName": "..."}.
(function () {
  'use strict';
  const config = __TAVRONE_CONFIG__;
  const channel = window.webkit.messageHandlers.tavrone;
  const post = (message) => channel.postMessage(JSON.stringify(message));
  const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

  // Calls waiting for the native side, by call id.
  const pending = new Map();
  let nextCallId = 1;
  const modules = new Map();

  function turboModule(name) {
    if (typeof name !== 'string' || !hasOwn(config.modules, name)) return null;
    let module = modules.get(name);
    if (module) return module;
    module = {};
    for (const method of config.modules[name]) {
      module[method] = (...args) =>
        new Promise((resolve, reject) => {
          // Arguments cross as JSON: undefined and functions become null.
          const text = JSON.stringify(args);
          const id = nextCallId++;
          pending.set(id, { resolve, reject });
          channel.postMessage(
            '{"t":"call","id":' + id + ',"module":' + JSON.stringify(name) +
              ',"method":' + JSON.stringify(method) + ',"args":' + text + '}');
        });
    }
    Object.freeze(module);
    modules.set(name, module);
    // The native side runs the module's initializers before any of its calls.
    post({ t: 'init', module: name });
    return module;
  }

  const moduleNames = Object.keys(config.modules);
  const nativeModuleProxy = new Proxy(Object.create(null), {
    get: (_, name) => turboModule(name) ?? undefined,
    has: (_, name) => typeof name === 'string' && hasOwn(config.modules, name),
    ownKeys: () => moduleNames.slice(),
    getOwnPropertyDescriptor: (_, name) =>
      typeof name === 'string' && hasOwn(config.modules, name)
        ? { value: turboModule(name), enumerable: true, configurable: true, writable: false }
        : undefined,
  });

  // Callable modules: made from their factory on first use.
  const callables = new Map();
  function callable(name) {
    const entry = callables.get(name);
    if (!entry) return null;
    if (!entry.made) {
      entry.module = entry.factory();
      entry.made = true;
    }
    return entry.module;
  }
  function registerCallableModule(name, factory) {
    if (typeof factory !== 'function') throw new TypeError('A callable module needs a factory');
    callables.set(String(name), { factory, made: false, module: undefined });
  }

  function describe(value) {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return value.stack ? value.name + ': ' + value.message + '\n' + value.stack : String(value);
    if (typeof value === 'object' && value !== null) {
      try {
        return JSON.stringify(value);
      } catch (e) {
        return String(value);
      }
    }
    return String(value);
  }
  function reportError(text) {
    post({ t: 'error', text });
  }

  for (const level of ['log', 'info', 'warn', 'error', 'debug', 'trace']) {
    const original = console[level];
    console[level] = function (...args) {
      post({ t: 'console', text: args.map(describe).join(' ') });
      if (original) original.apply(console, args);
    };
  }
  window.addEventListener('error', (event) => {
    const where = event.filename ? ' (' + event.filename + ':' + event.lineno + ':' + event.colno + ')' : '';
    reportError('Uncaught ' + (event.error ? describe(event.error) : event.message) + where);
  });
  window.addEventListener('unhandledrejection', (event) => {
    reportError('Unhandled promise rejection: ' + describe(event.reason));
  });

  // Only the host may close its window; the page asks it to.
  window.close = () => post({ t: 'close' });

  const define = (name, value) =>
    Object.defineProperty(globalThis, name, { value, writable: false, enumerable: false, configurable: false });
  define('__turboModuleProxy', turboModule);
  define('nativeModuleProxy', nativeModuleProxy);
  define('RN$registerCallableModule', registerCallableModule);

  define('__tavrone', Object.freeze({
    settle(id, resolved, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (resolved) {
        call.resolve(value);
        return;
      }
      const written = value !== null && typeof value === 'object' ? value : { message: String(value) };
      const error = new Error(written.message);
      error.code = written.code;
      error.userInfo = written.userInfo;
      call.reject(error);
    },
    emit(emitter, event, args) {
      try {
        const module = callable(emitter);
        if (module && typeof module.emit === 'function') module.emit(event, ...args);
      } catch (e) {
        reportError('Uncaught ' + describe(e));
      }
    },
    // After the bundle has run: start the root component the way React
    // Native does, when the bundle registered an AppRegistry.
    runApplication() {
      try {
        const registry = callable('AppRegistry');
        if (!registry || typeof registry.runApplication !== 'function') return;
        // rootTag is the element the application renders into.
        registry.runApplication(config.componentName, {
          rootTag: document.getElementById('root'),
          initialProps: {},
        });
      } catch (e) {
        reportError('Uncaught ' + describe(e));
      }
    },
    bundleFailed(url) {
      const text = 'Cannot load the script bundle ' + decodeURI(url);
      reportError(text);
      document.getElementById('root').textContent = text;
    },
  }));
})();
