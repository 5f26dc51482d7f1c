// A developer build's module registry and Fast Refresh, as React Native's
// development server gives them: a save runs again only the modules it
// changed and those that import them, up to the nearest modules that export
// nothing but components; React then swaps those components in place, and
// their state stays.
//
// The bundle keeps each of the app's own modules apart: every import that
// reaches one, and every import an app module makes, goes through `link`
// here, so a module's instance is the one this registry holds whichever copy
// of the bundle asked for it. When the host evaluates a newer bundle in the
// running page, its `define` table brings the new factories; `run` then
// applies them, or reloads the page when the change cannot be applied in
// place (a package, the configuration, a module with no component above it).
//
// The registry lives on the page's global object: the newer bundle finds the
// one the first bundle made, and with it the first bundle's React.

function createHot() {
  // Loaded before React: the runtime sets up the hook React looks for as
  // react-dom loads.
  const Refresh = require('react-refresh/runtime');
  Refresh.injectIntoGlobalHook(globalThis);

  // path -> { factory, hash, app, state, exports, importers, fresh }
  const modules = new Map();
  let epoch = null;
  let updating = false;

  function entryFor(path, hash, factory) {
    let module = modules.get(path);
    if (!module) {
      module = { factory, hash, app: hash !== null, state: 'new', exports: undefined, importers: new Set(), fresh: null };
      modules.set(path, module);
    }
    return module;
  }

  function load(path, module) {
    if (module.state === 'ready') return module.exports;
    // An import cycle: the bundle's own wrappers hand back what the module
    // has made so far, as ES modules and CommonJS do.
    if (module.state === 'loading') return module.factory();
    if (updating && !module.app && module.state === 'new') {
      throw new NeedsReload(`${shortName(path)} is a package the running page has not loaded yet`);
    }
    module.state = 'loading';
    try {
      module.exports = module.factory();
    } catch (error) {
      module.state = 'new';
      throw error;
    }
    module.state = 'ready';
    if (module.app) registerExports(path, module.exports);
    return module.exports;
  }

  // Components kept by their module's path and export name, so that a
  // component the module wraps (memo, forwardRef) keeps its state too.
  function registerExports(path, exports) {
    if (exports == null) return;
    if (Refresh.isLikelyComponentType(exports)) Refresh.register(exports, `${path} %exports%`);
    if (typeof exports !== 'object' && typeof exports !== 'function') return;
    for (const key of Object.keys(exports)) {
      let value;
      try {
        value = exports[key];
      } catch {
        continue;
      }
      if (Refresh.isLikelyComponentType(value)) Refresh.register(value, `${path} %exports% ${key}`);
    }
  }

  function exportNames(exports) {
    return exports != null && (typeof exports === 'object' || typeof exports === 'function')
      ? Object.keys(exports).filter((key) => key !== '__esModule').sort().join(',')
      : '';
  }

  // A module that exports only components: a change to it stops here, as
  // React swaps what it exports.
  function isBoundary(exports) {
    if (exports == null) return false;
    if (Refresh.isLikelyComponentType(exports)) return true;
    if (typeof exports !== 'object') return false;
    let any = false;
    for (const key of Object.keys(exports)) {
      if (key === '__esModule') continue;
      any = true;
      let value;
      try {
        value = exports[key];
      } catch {
        return false;
      }
      if (!Refresh.isLikelyComponentType(value)) return false;
    }
    return any;
  }

  class NeedsReload extends Error {}

  function reload(reason) {
    console.log(`Reloading: ${reason}`);
    globalThis.location.reload();
  }

  function apply(changed) {
    const update = [];
    const seen = new Set();
    const queue = [...changed];
    while (queue.length > 0) {
      const path = queue.shift();
      if (seen.has(path)) continue;
      seen.add(path);
      update.push(path);
      const module = modules.get(path);
      if (isBoundary(module.exports)) continue;
      if (module.importers.size === 0 || module.importers.has('<start>')) {
        throw new NeedsReload(`${shortName(path)} is where the app starts`);
      }
      for (const importer of module.importers) {
        const above = modules.get(importer);
        if (!above || !above.app) {
          throw new NeedsReload(`${shortName(path)} is imported outside the app's own modules and exports more than components`);
        }
        queue.push(importer);
      }
    }
    const before = new Map();
    for (const path of update) {
      const module = modules.get(path);
      if (!module.fresh) throw new NeedsReload(`${shortName(path)} is not in the new bundle`);
      before.set(path, module.exports);
      module.factory = module.fresh.factory;
      module.hash = module.fresh.hash;
      module.fresh = null;
      module.state = 'new';
      module.exports = undefined;
    }
    // Dependencies first: a module's imports are loaded as it runs.
    for (const path of update.slice().reverse()) load(path, modules.get(path));
    for (const path of update) {
      const old = before.get(path);
      const now = modules.get(path).exports;
      if (isBoundary(old) && (!isBoundary(now) || exportNames(old) !== exportNames(now))) {
        throw new NeedsReload(`${shortName(path)} no longer exports the same components`);
      }
    }
    Refresh.performReactRefresh();
    console.log(`Fast Refresh: ${changed.map(shortName).join(', ')}`);
  }

  function shortName(path) {
    return String(path).replace(/^.*[\\/]node_modules[\\/]/, '').replace(hot.root, '');
  }

  const hot = {
    root: '',
    // Every import of or by one of the app's own modules. `hash` is null for
    // a package's module.
    link(target, importer, hash, factory) {
      const module = entryFor(target, hash, factory);
      module.importers.add(importer);
      return load(target, module);
    },
    // The app's modules this bundle brings, with the hash of their source.
    define(table) {
      for (const [path, hash, factory] of table) {
        const module = entryFor(path, hash, factory);
        if (module.state === 'new') {
          module.factory = factory;
          module.hash = hash;
        } else {
          module.fresh = { hash, factory };
        }
      }
    },
    // The bundle's last step. The first bundle starts the app; a later one
    // (a save while the page runs) is applied in place when it can be.
    run(bundleEpoch, root, start) {
      if (epoch === null) {
        epoch = bundleEpoch;
        hot.root = root;
        start();
        return;
      }
      if (bundleEpoch !== epoch) return reload('the packages or the build settings changed');
      const changed = [];
      for (const [path, module] of modules) {
        if (module.fresh && module.fresh.hash !== module.hash && module.state === 'ready') changed.push(path);
      }
      if (changed.length === 0) return undefined;
      updating = true;
      try {
        apply(changed);
      } catch (error) {
        if (error instanceof NeedsReload) return reload(error.message);
        const bridge = globalThis.__tavrone;
        if (bridge && typeof bridge.fatal === 'function') bridge.fatal(error, '');
        else throw error;
      } finally {
        updating = false;
        for (const module of modules.values()) module.fresh = null;
      }
      return undefined;
    },
    // Whether a newer bundle can be applied here rather than by a reload.
    live() {
      const bridge = globalThis.__tavrone;
      return epoch !== null && !(bridge && typeof bridge.failed === 'function' && bridge.failed());
    },
    register(type, id) {
      Refresh.register(type, id);
    },
    signature() {
      return Refresh.createSignatureFunctionForTransform();
    },
  };
  return hot;
}

export const hot = globalThis.__tavroneHot ?? (globalThis.__tavroneHot = createHot());
