#!/usr/bin/env node
// Bundles a React Native application for tavrone's web view: one script,
// Bundle/index.windows.bundle, plus the images and fonts it requires under
// Bundle/assets/ and the page's content security policy.
//
//   node js/build.mjs [--app <folder or entry>] [--outfile <bundle>] [--dev] [--watch] [--depfile <file>]
//                     [--inject <script>]...
//
// An app is its folder, as React Native and Expo make it: the entry is what
// its package.json names in "main" (a file, or a package's module such as
// expo-router/entry), else index.{tsx,ts,jsx,js}; its packages come from its
// own node_modules. React Native libraries are published for Metro, not for
// the web, so the build does here what Metro and Expo would do:
//   - `.web.*` files win over plain ones, and `react-native` is tavrone's
//     stand-in (js/native), which re-exports react-native-web; React,
//     react-dom, scheduler and react-native-web are the shell's own, one copy
//     whatever the app installed;
//   - the app's Babel configuration (babel-preset-expo for an Expo app that
//     has none) transforms its own code and the packages' worklets;
//   - `require.context` takes a folder's files (expo-router's screens);
//   - `__DEV__`, `global` and `process.env` (NODE_ENV and the app's
//     EXPO_PUBLIC_ variables from its .env files) are defined, Node's
//     built-in modules are empty, and an Expo app's configuration is
//     `Constants.expoConfig`;
//   - JSX is allowed in `.js` files, and Flow types are stripped from the
//     packages that ship them untranspiled;
//   - `require('./icon.png')` registers the image (with its @2x/@3x
//     variants) in the asset registry and yields its number, as on a phone;
//     a font (ttf, otf) is registered too and becomes an @font-face named
//     after the file, which is how icon fonts find their glyphs;
//   - the deep `react-native/Libraries/…` modules and
//     `@react-native/assets-registry` that web-capable libraries still import
//     resolve to small equivalents in js/native/libraries.
//
// Release bundles are minified production React with developer support off,
// their source map beside them (the page is never served it); `--dev` keeps
// names, inlines the source map and turns `__DEV__` on. `--watch` rebuilds
// on every save a bundle the running page applies in place, with Fast
// Refresh (toolchain/hot.mjs).
// `--depfile` lists every file the bundle was made from, for the build
// system to rebuild when any of them changes.
import * as esbuild from 'esbuild';
import flowRemoveTypes from 'flow-remove-types';
import { createHash } from 'node:crypto';
import { builtinModules, createRequire } from 'node:module';
import { existsSync, mkdirSync, readFileSync, copyFileSync, writeFileSync, renameSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  AppError, appConfig, babelConfigFile, checkReactVersion, installedPackage, isExpoApp, locateApp, publicEnv,
} from './toolchain/app.mjs';
import { packageModule } from './toolchain/packages.mjs';
import { appPolicySettings, composePolicy } from './toolchain/policy.mjs';
import { contextFiles, contextModule, rewriteContexts } from './toolchain/require_context.mjs';
import { hotPlugin, instrumentForRefresh, isAppSource, withEpoch } from './toolchain/hot.mjs';
import { readMetroConfig } from './toolchain/metro_config.mjs';

const jsDir = path.dirname(fileURLToPath(import.meta.url));
const nativeDir = path.join(jsDir, 'native');
const librariesDir = path.join(nativeDir, 'libraries');

const kImageTypes = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg'];
const kFontTypes = ['ttf', 'otf'];
const kAssetFilter = new RegExp(`\\.(${[...kImageTypes, ...kFontTypes].join('|')})$`, 'i');
// The pixel densities Metro looks for beside an image.
const kScales = [1, 2, 3];

// What each deep import of React Native's own files means in the web view.
const kDeepImports = {
  'react-native/Libraries/Image/AssetRegistry': 'asset_registry.js',
  '@react-native/assets-registry/registry': 'asset_registry.js',
  'react-native/Libraries/Image/resolveAssetSource': 'resolve_asset_source.js',
  'react-native/Libraries/Utilities/codegenNativeComponent': 'codegen_native_component.js',
  'react-native/Libraries/Utilities/codegenNativeCommands': 'codegen_native_commands.js',
  'react-native/Libraries/ReactNative/AppContainer': 'app_container.js',
  'react-native/Libraries/Pressability/PressabilityDebug': 'pressability_debug.js',
  'react-native/Libraries/Renderer/shims/ReactNativeViewConfigRegistry': 'view_config_registry.js',
  'react-native/Libraries/Renderer/shims/ReactFabric': 'react_fabric.js',
  'react-native/Libraries/Renderer/shims/ReactNative': 'react_fabric.js',
  'react-native/Libraries/ReactNative/ReactFabricPublicInstance/ReactFabricPublicInstance':
    'react_fabric.js',
  'react-native/Libraries/Utilities/Platform': 'platform.js',
  'react-native/Libraries/EventEmitter/NativeEventEmitter': 'native_event_emitter.js',
  'react-native/Libraries/EventEmitter/RCTDeviceEventEmitter': 'device_event_emitter.js',
  'react-native/Libraries/TurboModule/TurboModuleRegistry': 'turbo_module_registry.js',
  'react-native/Libraries/Core/Devtools/openURLInBrowser': 'open_url_in_browser.js',
};

// Files whose native variant is the right one for a desktop shell: links
// come through Linking (the app's own `tavrone://` scheme, with its
// `prefixes`) rather than the address bar, and the back key through
// BackHandler.
// Part of every cache key: a change to how sources are transformed here
// makes every kept transform stale.
const kToolchainVersion = 1;

const kNativeVariants = [
  /[\\/]@react-navigation[\\/]native[\\/]lib[\\/]module[\\/]useLinking\.js$/,
  /[\\/]@react-navigation[\\/]native[\\/]lib[\\/]module[\\/]useBackButton\.js$/,
];

// Modules of packages that the shell answers itself, by the importing
// package's file and the specifier it imports.
const kPackageShims = [
  { importer: /[\\/]expo-linking[\\/]build[\\/]/, path: /^\.\/ExpoLinking(\.js)?$/, file: 'expo/expo_linking.js' },
  { importer: /[\\/]expo-linking[\\/]build[\\/]/, path: /^\.\/RNLinking(\.js)?$/, file: 'expo/rn_linking.js' },
  { importer: /[\\/]expo-linking[\\/]build[\\/]/, path: /^\.\/createURL(\.js)?$/, file: 'expo/create_url.js' },
  { importer: /[\\/]expo[\\/](src|build)[\\/]winter[\\/]/, path: /^\.\.\/async-require\/setup(\.[jt]s)?$/, file: 'expo/dev_server_client.js' },
  { importer: /[\\/]expo[\\/](src|build)[\\/]Expo\.fx/, path: /^\.\/async-require\/messageSocket(\.[jt]s)?$/, file: 'expo/dev_server_client.js' },
];

// The packages the stand-in is built on: one copy per bundle, the shell's.
const kRuntimePackages = /^(react|react-dom|scheduler|react-native-web)(\/.*)?$/;
const kNodeBuiltins = new Set(builtinModules.filter((name) => !name.startsWith('_')));

export function parseArguments(argv) {
  const options = { app: 'app', outfile: null, dev: false, watch: false, depfile: null, inject: [] };
  for (let i = 0; i < argv.length; i++) {
    const argument = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${argument} needs a value`);
      return argv[++i];
    };
    if (argument === '--app' || argument === '--entry') options.app = value();
    else if (argument === '--outfile') options.outfile = value();
    else if (argument === '--depfile') options.depfile = path.resolve(value());
    else if (argument === '--inject') options.inject.push(path.resolve(value()));
    else if (argument === '--dev') options.dev = true;
    else if (argument === '--watch') options.watch = options.dev = true;
    else throw new Error(`Unknown argument ${argument}`);
  }
  options.app = path.resolve(jsDirOr(options.app));
  options.outfile = path.resolve(options.outfile ?? path.join(jsDir, '..', 'build', 'Bundle', 'index.windows.bundle'));
  return options;
}

// A relative app is taken from the current folder, and the demo's default
// from js/ wherever the build runs.
function jsDirOr(app) {
  return app === 'app' && !existsSync(path.resolve(app)) ? path.join(jsDir, 'app') : app;
}

// The folders searched for packages: from the app's folder upwards, then
// js/ (whose node_modules holds the toolchain and the stand-in).
function nodePaths(dir) {
  const paths = [];
  for (let at = dir; ; at = path.dirname(at)) {
    const candidate = path.join(at, 'node_modules');
    if (existsSync(candidate)) paths.push(candidate);
    if (path.dirname(at) === at) break;
  }
  const own = path.join(jsDir, 'node_modules');
  if (!paths.includes(own)) paths.push(own);
  return paths;
}

// Everything about the app that the build needs, read once.
export function loadApp(target, { dev = false } = {}) {
  const app = locateApp(target);
  checkReactVersion(app.dir, jsDir);
  const expo = isExpoApp(app.dir, app.manifest);
  const config = expo ? appConfig(app.dir) : null;
  const env = publicEnv(app.dir, dev);
  const routerRoot = ['app', 'src/app'].map((name) => path.join(app.dir, name)).find((dir) => existsSync(dir));
  const { policy: overrides, where } = appPolicySettings(app.dir);
  return {
    ...app,
    expo,
    config,
    env,
    babel: babelSetup(app.dir, app.manifest, expo, dev),
    contextEnv: {
      ...env,
      EXPO_ROUTER_APP_ROOT: routerRoot ?? path.join(app.dir, 'app'),
      EXPO_ROUTER_ABS_APP_ROOT: routerRoot ?? path.join(app.dir, 'app'),
      EXPO_ROUTER_IMPORT_MODE: 'sync',
    },
    policy: composePolicy({ dev, overrides, where: where ?? 'the app' }),
  };
}

// The app's own Babel, with its own configuration; an Expo app without one
// gets babel-preset-expo, as Expo's tools give it. Null when the app has
// neither (esbuild alone reads its JSX and TypeScript).
function babelSetup(dir, manifest, expo, dev) {
  const configFile = babelConfigFile(dir, manifest);
  if (configFile == null && !expo) return null;
  const core = installedPackage(dir, '@babel/core');
  if (core == null) {
    if (configFile == null) return null;
    throw new AppError(`${configFile} needs @babel/core, which is not installed in ${dir}`);
  }
  const babel = createRequire(core.file)('./lib/index.js');
  let preset = null;
  if (configFile == null) {
    const found = installedPackage(dir, 'babel-preset-expo');
    if (found == null) return null;
    preset = path.dirname(found.file);
  }
  // Transforms are kept by the source, the configuration and the mode, as
  // Metro keeps them: a warm build of an app that did not change runs no
  // Babel at all.
  const cacheDir = path.join(dir, 'node_modules', '.cache', 'tavrone-babel');
  const configKey = createHash('sha256')
    .update(JSON.stringify({ dev, preset, babel: babel.version, toolchain: kToolchainVersion }))
    .update(configFile && existsSync(configFile) ? readFileSync(configFile) : '')
    .update(readFileSync(path.join(dir, 'package.json')).toString())
    .digest('hex');
  return {
    transform(source, filename, isNodeModule) {
      const key = createHash('sha256').update(configKey).update(filename).update(source).digest('hex');
      const cached = path.join(cacheDir, key.slice(0, 2), key);
      try {
        return readFileSync(cached, 'utf8');
      } catch {
        // Not made yet.
      }
      const code = transformWithBabel(source, filename, isNodeModule);
      try {
        mkdirSync(path.dirname(cached), { recursive: true });
        writeFileSync(`${cached}.${process.pid}`, code);
        renameSync(`${cached}.${process.pid}`, cached);
      } catch {
        // A read-only app folder builds without a cache.
      }
      return code;
    },
  };
  function transformWithBabel(source, filename, isNodeModule) {
    {
      return babel.transformSync(source, {
        filename,
        cwd: dir,
        root: dir,
        ...(preset ? { configFile: false, babelrc: false, presets: [preset] } : { configFile: configFile.endsWith('package.json') ? undefined : configFile }),
        caller: {
          name: 'tavrone',
          bundler: 'metro',
          platform: 'web',
          isDev: dev,
          isServer: false,
          isNodeModule,
          supportsStaticESM: true,
          supportsDynamicImport: true,
          projectRoot: dir,
        },
        sourceMaps: dev ? 'inline' : false,
        compact: false,
        ast: false,
      }).code;
    }
  }
}

// Worklets (Reanimated's animations, gesture callbacks) are found by the
// Babel plugin in the packages that ship them as well as in the app.
const kWorkletHint = /['"]worklet['"]/;

function resolverPlugin(app) {
  const ownResolveDir = nativeDir;
  return {
    name: 'tavrone-resolve',
    setup(build) {
      // Exact names first, then the deep imports table; an unknown deep import
      // fails the build by name rather than at run time.
      build.onResolve({ filter: /^react-native$/ }, () => ({ path: path.join(nativeDir, 'index.js') }));
      build.onResolve({ filter: /^react-native-webview$/ }, () => ({ path: path.join(nativeDir, 'webview.js') }));
      build.onResolve({ filter: /^(react-native\/Libraries\/|@react-native\/assets-registry\/)/ }, (args) => {
        const name = args.path.replace(/\.js$/, '');
        const target = kDeepImports[name];
        if (target == null) {
          return {
            errors: [{ text: `${args.path} is a part of React Native's own runtime that tavrone does not provide` }],
          };
        }
        return { path: path.join(librariesDir, target) };
      });
      // react-dom/client is the stand-in's, which shows an error screen when
      // a render fails for good.
      build.onResolve({ filter: /^react-dom\/client$/ }, (args) =>
        args.pluginData?.tavroneOwn || args.importer === path.join(nativeDir, 'react_dom_client.js')
          ? undefined
          : { path: path.join(nativeDir, 'react_dom_client.js') });
      // The stand-in names some of react-native-web's files by their
      // CommonJS copies, for Node; the page takes the ES modules, the ones
      // the rest of react-native-web is made of.
      build.onResolve({ filter: /^react-native-web\/dist\/cjs\// }, async (args) => {
        const result = await build.resolve(args.path.replace('/dist/cjs/', '/dist/'), {
          kind: args.kind,
          resolveDir: ownResolveDir,
          pluginData: { tavroneOwn: true },
        });
        return result.errors.length ? { errors: result.errors } : { path: result.path };
      });
      build.onResolve({ filter: kRuntimePackages }, async (args) => {
        if (args.pluginData?.tavroneOwn || args.resolveDir.startsWith(path.join(jsDir, 'node_modules'))) return undefined;
        const result = await build.resolve(args.path, {
          kind: args.kind,
          resolveDir: ownResolveDir,
          pluginData: { tavroneOwn: true },
        });
        return result.errors.length ? { errors: result.errors } : { path: result.path, sideEffects: result.sideEffects };
      });
      build.onResolve({ filter: /^\./ }, (args) => {
        const shim = kPackageShims.find((entry) => entry.importer.test(args.importer) && entry.path.test(args.path));
        const own = shim ? path.join(nativeDir, shim.file) : packageModule(args.importer, args.path);
        return own ? { path: own } : undefined;
      });
      // Node's built-in modules have no meaning in the page: an installed
      // package of that name (a polyfill) when there is one, else nothing.
      build.onResolve({ filter: /^[a-z_]+(\/[a-z_]+)?$|^node:/ }, async (args) => {
        const name = args.path.replace(/^node:/, '');
        if (!kNodeBuiltins.has(name) || args.pluginData?.tavroneBuiltin) return undefined;
        if (!args.path.startsWith('node:')) {
          const installed = await build.resolve(args.path, { kind: args.kind, resolveDir: args.resolveDir, pluginData: { tavroneBuiltin: true } });
          if (!installed.errors.length) return { path: installed.path };
        }
        return { path: args.path, namespace: 'tavrone-empty' };
      });
      build.onLoad({ filter: /.*/, namespace: 'tavrone-empty' }, () => ({ contents: 'module.exports = {};', loader: 'js' }));
      build.onResolve({ filter: /^tavrone-context:/ }, (args) => ({ path: args.path, namespace: 'tavrone-context' }));
      build.onLoad({ filter: /.*/, namespace: 'tavrone-context' }, (args) => {
        const context = contexts.get(args.path);
        const { folders } = contextFiles(context);
        return { contents: contextModule(context), loader: 'js', resolveDir: context.folder, watchDirs: folders };
      });
      build.onResolve({ filter: /^tavrone-entry$/ }, () => ({ path: 'tavrone-entry', namespace: 'tavrone-entry' }));
      build.onLoad({ filter: /.*/, namespace: 'tavrone-entry' }, () => ({
        contents: `import ${JSON.stringify(app.specifier)};`,
        loader: 'js',
        resolveDir: app.dir,
      }));
    },
  };
}

const contexts = new Map();

function describeContext(context) {
  const key = `tavrone-context:${context.folder}:${context.recursive}:${context.filter}:${context.mode}`;
  contexts.set(key, context);
  return key;
}

// True when a file of a package carries Flow syntax that esbuild cannot read.
export function looksLikeFlow(source) {
  return /^\s*(\/\/|\/\*|\*).*@flow\b/m.test(source.slice(0, 2000)) || /^\s*(import|export)\s+type\s/m.test(source);
}

export function stripFlow(source) {
  return flowRemoveTypes(source, { all: true, pretty: false }).toString();
}

const kLoaders = { '.ts': 'ts', '.tsx': 'tsx', '.mts': 'ts', '.cts': 'ts' };
const kNodeModules = /[\\/]node_modules[\\/]/;
// File types esbuild reads without being told how.
const kKnownLoaders = new Set(['js', 'jsx', 'ts', 'tsx', 'mjs', 'cjs', 'mts', 'cts', 'json', 'css', 'txt']);

// Every script the bundle reads, in the order Metro would treat it: the
// native variant where that is the desktop's, Flow types stripped from
// packages, the app's Babel over its own code and the packages' worklets,
// then require.context calls made into modules.
function sourcePlugin(app) {
  // A watching build loads every file again on each rebuild: what a file
  // gave stays while the file keeps its size and time.
  const loaded = new Map();
  return {
    name: 'tavrone-sources',
    setup(build) {
      build.onLoad({ filter: /\.(js|jsx|mjs|cjs|ts|tsx|mts|cts)$/ }, (args) => {
        if (args.namespace !== 'file') return undefined;
        const stat = statSync(args.path, { throwIfNoEntry: false });
        const kept = loaded.get(args.path);
        if (stat && kept && kept.mtimeMs === stat.mtimeMs && kept.size === stat.size) return kept.result;
        const result = loadSource(args);
        if (stat && !result.errors) loaded.set(args.path, { mtimeMs: stat.mtimeMs, size: stat.size, result });
        return result;
      });
      function loadSource(args) {
        const native = kNativeVariants.some((pattern) => pattern.test(args.path));
        const file = native ? args.path.replace(/\.js$/, '.native.js') : args.path;
        let source = readFileSync(file, 'utf8');
        const isNodeModule = kNodeModules.test(file);
        const inShell = file.startsWith(nativeDir + path.sep);
        let loader = kLoaders[path.extname(file)] ?? 'jsx';
        if (isNodeModule && loader === 'jsx' && looksLikeFlow(source)) source = stripFlow(source);
        if (app.babel && !inShell && (!isNodeModule || kWorkletHint.test(source))) {
          try {
            source = app.babel.transform(source, file, isNodeModule);
          } catch (error) {
            return { errors: [{ text: `Babel: ${error.message}` }] };
          }
          if (loader === 'ts' || loader === 'tsx') loader = 'jsx';
        }
        if (app.hot && isAppSource(file, app.dir)) {
          try {
            source = instrumentForRefresh(source, file, loader, app.dir);
          } catch (error) {
            return { errors: [{ text: `Babel: ${error.message}` }] };
          }
        }
        try {
          const rewritten = rewriteContexts(source, file, app.contextEnv, (context) =>
            describeContext({ ...context, id: path.relative(app.dir, context.folder) || '.' }));
          if (rewritten != null) source = rewritten;
        } catch (error) {
          return { errors: [{ text: error.message }] };
        }
        return { contents: source, loader, resolveDir: path.dirname(file), watchFiles: native ? [file] : undefined };
      }
    },
  };
}

// Splits "icon@2x.png" into its name, scale and type.
export function assetParts(file) {
  const ext = path.extname(file);
  const base = path.basename(file, ext);
  const match = /^(.*)@([0-9.]+)x$/.exec(base);
  return {
    name: match ? match[1] : base,
    scale: match ? Number(match[2]) : 1,
    type: ext.slice(1).toLowerCase(),
  };
}

// The variants of an asset that lie beside it, one per scale, best first the
// one named exactly.
export function assetVariants(file, exists = existsSync) {
  const dir = path.dirname(file);
  const { name } = assetParts(file);
  const ext = path.extname(file);
  const variants = [];
  for (const scale of kScales) {
    const candidate = path.join(dir, scale === 1 ? `${name}${ext}` : `${name}@${scale}x${ext}`);
    if (exists(candidate)) variants.push({ scale, file: candidate });
  }
  if (variants.length === 0) variants.push({ scale: assetParts(file).scale, file });
  return variants;
}

// Image size from the file's header, for the formats whose header says it
// simply; the registry leaves it out for the others and the view measures.
export function imageSize(bytes, type) {
  if (type === 'png' && bytes.length >= 24) return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
  if (type === 'gif' && bytes.length >= 10) return { width: bytes.readUInt16LE(6), height: bytes.readUInt16LE(8) };
  if ((type === 'jpg' || type === 'jpeg') && bytes.length > 4) {
    for (let at = 2; at + 9 < bytes.length; ) {
      if (bytes[at] !== 0xff) break;
      const marker = bytes[at + 1];
      const length = bytes.readUInt16BE(at + 2);
      if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
        return { width: bytes.readUInt16BE(at + 7), height: bytes.readUInt16BE(at + 5) };
      }
      at += 2 + length;
    }
  }
  return {};
}

// The names a font file gives itself (family, full and PostScript names,
// from its `name` table): icon sets refer to their font by one of these
// rather than by the file's name.
export function fontNames(bytes) {
  const names = new Set();
  if (bytes.length < 12) return [];
  const tables = bytes.readUInt16BE(4);
  for (let i = 0; i < tables; i++) {
    const record = 12 + i * 16;
    if (record + 16 > bytes.length || bytes.toString('latin1', record, record + 4) !== 'name') continue;
    const table = bytes.readUInt32BE(record + 8);
    if (table + 6 > bytes.length) return [];
    const count = bytes.readUInt16BE(table + 2);
    const strings = table + bytes.readUInt16BE(table + 4);
    for (let j = 0; j < count; j++) {
      const entry = table + 6 + j * 12;
      if (entry + 12 > bytes.length) break;
      const platform = bytes.readUInt16BE(entry);
      const nameId = bytes.readUInt16BE(entry + 6);
      const length = bytes.readUInt16BE(entry + 8);
      const start = strings + bytes.readUInt16BE(entry + 10);
      if (![1, 4, 6, 16].includes(nameId) || start + length > bytes.length) continue;
      const raw = bytes.subarray(start, start + length);
      const text = platform === 0 || platform === 3 ? Buffer.from(raw).swap16().toString('utf16le') : raw.toString('latin1');
      if (/^[\x20-\x7e]+$/.test(text)) names.add(text);
    }
  }
  return [...names];
}

// `extraTypes`: the asset types the app's metro.config.js adds (a database,
// an animation), registered and copied as images are.
function assetPlugin(outdir, extraTypes = []) {
  const filter = extraTypes.length
    ? new RegExp(`\\.(${[...kImageTypes, ...kFontTypes, ...extraTypes.map(escapeRegExp)].join('|')})$`, 'i')
    : kAssetFilter;
  return {
    name: 'tavrone-assets',
    setup(build) {
      build.onLoad({ filter }, (args) => {
        const variants = assetVariants(args.path);
        const { name, type } = assetParts(args.path);
        const first = readFileSync(variants[0].file);
        // Named by content so that two packages' "icon.png" never collide and
        // a changed image is never served stale.
        const hash = createHash('sha256');
        for (const variant of variants) hash.update(readFileSync(variant.file));
        const folder = `assets/${hash.digest('hex').slice(0, 16)}`;
        mkdirSync(path.join(outdir, folder), { recursive: true });
        for (const variant of variants) {
          const suffix = variant.scale === 1 ? '' : `@${variant.scale}x`;
          copyFileSync(variant.file, path.join(outdir, folder, `${name}${suffix}.${type}`));
        }
        let size = {};
        if (kImageTypes.includes(type)) size = imageSize(first, type);
        else if (kFontTypes.includes(type)) size = { fontNames: fontNames(first).filter((n) => n !== name) };
        const asset = {
          __packager_asset: true,
          httpServerLocation: folder,
          name,
          type,
          scales: variants.map((variant) => variant.scale),
          ...size,
        };
        const registry = JSON.stringify(path.join(librariesDir, 'asset_registry.js'));
        return {
          contents: `var r=require(${registry});module.exports=r.registerAsset(${JSON.stringify(asset)});`,
          loader: 'js',
          watchFiles: variants.map((variant) => variant.file),
        };
      });
    },
  };
}

const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The folders an app's metro.config.js names for packages
// (`resolver.extraNodeModules`): where a package is looked for when the
// node_modules folders do not have it, as Metro does.
function extraModulesPlugin(folders) {
  const names = Object.keys(folders);
  return {
    name: 'tavrone-extra-node-modules',
    setup(build) {
      if (names.length === 0) return;
      build.onResolve({ filter: new RegExp(`^(${names.map(escapeRegExp).join('|')})(/.*)?$`) }, async (args) => {
        if (args.pluginData?.tavroneExtra) return undefined;
        const options = { kind: args.kind, importer: args.importer, resolveDir: args.resolveDir, pluginData: { tavroneExtra: true } };
        const found = await build.resolve(args.path, options);
        if (!found.errors.length) return { path: found.path, namespace: found.namespace, sideEffects: found.sideEffects };
        const name = names.find((n) => args.path === n || args.path.startsWith(`${n}/`));
        const inFolder = await build.resolve(`./${path.join(path.basename(folders[name]), args.path.slice(name.length))}`, {
          ...options,
          resolveDir: path.dirname(folders[name]),
        });
        return inFolder.errors.length ? { errors: found.errors } : { path: inFolder.path, namespace: inFolder.namespace };
      });
    },
  };
}

// Defined for every module, as Metro's and Expo's transforms inline them.
function defines(app, dev) {
  const values = {
    __DEV__: dev ? 'true' : 'false',
    global: 'globalThis',
    'process.env.EXPO_OS': '"web"',
    'process.env.EXPO_ROUTER_IMPORT_MODE': '"sync"',
  };
  for (const [name, value] of Object.entries(app.env)) values[`process.env.${name}`] = JSON.stringify(value);
  // expo-constants reads the app's configuration from here on the web.
  if (app.config != null) values['process.env.APP_MANIFEST'] = JSON.stringify(app.config);
  return values;
}

// React Native gives every app a `process` with its environment; packages
// read it as they load, before any module of the app could set it.
function processPrelude(app) {
  return (
    'if(typeof globalThis.process==="undefined"){globalThis.process={env:' +
    JSON.stringify(app.env) +
    ',browser:true,argv:[],version:"",versions:{},platform:"web",cwd:function(){return"/"},' +
    'nextTick:function(f){var a=Array.prototype.slice.call(arguments,1);Promise.resolve().then(function(){f.apply(null,a)})}}}'
  );
}

// `inject`: scripts that run before the app's first module (a test's probe).
// `hot`: the bundle `make dev` applies in the running page (see
// toolchain/hot.mjs); `hotState.epoch` is its epoch once it is built, and the
// caller writes it.
export function buildOptions({ app, entry, outfile, dev, inject = [], hotState = null }) {
  const loaded = app ?? loadApp(entry, { dev });
  const outdir = path.dirname(outfile);
  const define = defines(loaded, dev);
  const hot = hotState
    ? [hotPlugin(loaded, { state: hotState, inject, describeInputs: () => describeInputs(define) })]
    : [];
  if (hotState) loaded.hot = true;
  let entryPoints = loaded.file ? [loaded.file] : ['tavrone-entry'];
  if (hotState) entryPoints = ['tavrone-hot-entry'];
  return {
    entryPoints,
    ...(hotState ? { write: false } : {}),
    outfile,
    bundle: true,
    format: 'iife',
    target: 'es2022',
    platform: 'browser',
    jsx: 'automatic',
    minify: !dev,
    sourcemap: dev ? 'inline' : 'external',
    // The host maps positions by file names; the sources themselves are for
    // a developer build's inspector, and would triple a release map's size.
    sourcesContent: dev,
    legalComments: 'none',
    logLevel: 'warning',
    metafile: true,
    nodePaths: nodePaths(loaded.dir),
    absWorkingDir: loaded.dir,
    resolveExtensions: [
      '.web.tsx', '.web.ts', '.web.jsx', '.web.js', '.web.mjs',
      ...(loaded.metro?.sourceExts ?? []).map((ext) => `.web.${ext}`),
      '.tsx', '.ts', '.jsx', '.js', '.mjs', '.cjs', '.json',
      ...(loaded.metro?.sourceExts ?? []).map((ext) => `.${ext}`),
    ],
    mainFields: ['browser', 'module', 'main'],
    conditions: ['react-native', 'browser'],
    loader: {
      ...Object.fromEntries((loaded.metro?.sourceExts ?? []).filter((ext) => !kKnownLoaders.has(ext)).map((ext) => [`.${ext}`, 'jsx'])),
      '.js': 'jsx',
      '.html': 'text',
    },
    banner: { js: processPrelude(loaded) },
    inject: hotState ? [] : inject,
    define,
    plugins: [
      ...hot,
      extraModulesPlugin(loaded.metro?.extraNodeModules ?? {}),
      resolverPlugin(loaded),
      assetPlugin(outdir, loaded.metro?.assetExts),
      sourcePlugin(loaded),
    ],
  };
}

// What a build made of, besides its files: a change here is no change of a
// module the page could run again.
function describeInputs(define) {
  const folders = [...contexts.values()].map((context) => Object.values(contextFiles(context).files));
  return JSON.stringify({ define, folders });
}

// The files besides the sources that decide what a build makes: the app's
// configuration, and the lockfiles of the folders its packages come from
// (the app's, or a workspace's above it).
function configurationInputs(app) {
  const names = [
    'package.json', 'app.json', 'app.config.js', 'app.config.ts', 'metro.config.js', '.env', '.env.local',
    '.env.development', '.env.production', '.env.development.local', '.env.production.local',
  ];
  const locks = ['package-lock.json', 'yarn.lock', 'pnpm-lock.yaml', 'bun.lockb', 'node_modules/.package-lock.json'];
  const files = names.map((name) => path.join(app.dir, name));
  for (let dir = app.dir; ; dir = path.dirname(dir)) {
    const found = locks.map((name) => path.join(dir, name)).filter((file) => existsSync(file));
    files.push(...found);
    if (found.length > 0 || path.dirname(dir) === dir) break;
  }
  const babel = babelConfigFile(app.dir, app.manifest);
  if (babel) files.push(babel);
  return files.filter((file) => existsSync(file));
}

function writeDepfile(depfile, outfile, app, metafile) {
  const inputs = new Set(configurationInputs(app));
  for (const input of Object.keys(metafile.inputs)) {
    const colon = input.indexOf(':');
    if (colon > 0 && !input.startsWith('/')) continue;
    inputs.add(path.resolve(app.dir, input));
  }
  for (const context of contexts.values()) for (const folder of contextFiles(context).folders) inputs.add(folder);
  const escape = (file) => file.replace(/([ #$\\])/g, '\\$1');
  const text = `${escape(outfile)}: \\\n  ${[...inputs].filter((file) => existsSync(file)).map(escape).join(' \\\n  ')}\n`;
  replaceFile(depfile, text);
}

// A source's name as its developer knows it: relative to the app's folder,
// a package's file from its node_modules, anything else by its full path.
export function sourceName(source, outdir, appDir) {
  const file = path.resolve(outdir, source);
  const inModules = file.lastIndexOf(`${path.sep}node_modules${path.sep}`);
  if (inModules >= 0) return file.slice(inModules + 1);
  const relative = path.relative(appDir, file);
  return relative.startsWith('..') ? file : relative;
}

// Rewrites the sources of a release bundle's map (beside it) to the names
// above, so that a mapped stack reads as the app's files. A developer's
// bundle keeps esbuild's inline map as it is: rewriting it costs every save
// a decode and an encode of several megabytes.
function tidySourceMap(outfile, appDir) {
  const outdir = path.dirname(outfile);
  const mapFile = `${outfile}.map`;
  if (!existsSync(mapFile)) return;
  const map = JSON.parse(readFileSync(mapFile, 'utf8'));
  map.sources = map.sources.map((source) => sourceName(source, outdir, appDir));
  replaceFile(mapFile, JSON.stringify(map));
}

// Whole or not at all: the window may be reading the file as it changes.
function replaceFile(file, text) {
  writeFileSync(`${file}.${process.pid}.tmp`, text);
  renameSync(`${file}.${process.pid}.tmp`, file);
}

// The page's policy is a file of the bundle, so an app changes it without
// rebuilding the window's library.
function writePolicy(outfile, policy) {
  writeFileSync(path.join(path.dirname(outfile), 'content-security-policy'), `${policy.text}\n`);
  for (const warning of policy.warnings) console.warn(`warning: ${warning}`);
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const app = loadApp(options.app, { dev: options.dev });
  try {
    app.metro = await readMetroConfig(app.dir, { expo: app.expo });
  } catch (error) {
    throw new AppError(error.message);
  }
  for (const warning of app.metro?.warnings ?? []) console.warn(`warning: ${warning}`);
  mkdirSync(path.dirname(options.outfile), { recursive: true });
  writePolicy(options.outfile, app.policy);
  if (!options.watch) {
    const settings = buildOptions({ app, outfile: options.outfile, dev: options.dev, inject: options.inject });
    const result = await esbuild.build(settings);
    if (!options.dev) tidySourceMap(options.outfile, app.dir);
    if (options.depfile) writeDepfile(options.depfile, options.outfile, app, result.metafile);
    return;
  }
  const hotState = { epoch: null };
  const watched = buildOptions({ app, outfile: options.outfile, dev: true, inject: options.inject, hotState });
  const context = await esbuild.context({
    ...watched,
    plugins: [
      ...watched.plugins,
      {
        name: 'tavrone-watch-log',
        setup(build) {
          build.onEnd(async (result) => {
            for (const output of result.outputFiles ?? []) {
              if (output.path === options.outfile && !result.errors.length) replaceFile(output.path, withEpoch(output.contents, hotState.epoch));
            }
            // A save that does not build replaces the bundle with one that
            // says why, so the window shows it (as its error screen, over
            // the running app) until the next save that builds.
            if (result.errors.length) {
              const text = (await esbuild.formatMessages(result.errors, { kind: 'error', color: false })).join('\n');
              replaceFile(
                options.outfile,
                `(() => { const e = new Error(${JSON.stringify(text.trim())}); e.name = 'The app does not build'; ` +
                  'if (globalThis.__tavroneHot && globalThis.__tavrone) return globalThis.__tavrone.fatal(e, ""); throw e; })();\n',
              );
            }
            const when = new Date().toLocaleTimeString();
            console.log(`[${when}] ${result.errors.length ? 'build failed' : `rebuilt ${path.relative(process.cwd(), options.outfile)}`}`);
          });
        },
      },
    ],
  });
  await context.watch();
  // make dev ends the watcher with SIGTERM when the window closes, a
  // terminal with SIGINT. esbuild's own process is let go of first: ended
  // mid-rebuild, waiting on this process's plugins, it outlived it for good,
  // still watching and holding the terminal's output open.
  const stop = () => context.dispose().finally(() => process.exit(0));
  process.once('SIGTERM', stop);
  process.once('SIGINT', stop);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().catch((error) => {
    if (error instanceof AppError) console.error(`error: ${error.message}`);
    else if (!error.errors) console.error(error.stack ?? error.message ?? error);
    process.exit(1);
  });
}
