#!/usr/bin/env node
// Bundles a React Native application for tavrone's web view: one script,
// Bundle/index.windows.bundle, plus the images and fonts it requires under
// Bundle/assets/.
//
//   node js/build.mjs [--entry app/index.jsx] [--outfile <bundle>] [--dev] [--watch]
//
// React Native libraries are published for Metro, not for the web, so the
// build does here what Metro and react-native-web's usual set-up would do:
//   - `.web.*` files win over plain ones, and `react-native` is tavrone's
//     stand-in (js/native), which re-exports react-native-web;
//   - `__DEV__`, `global` and `process.env.NODE_ENV` are defined;
//   - JSX is allowed in `.js` files, and Flow types are stripped from the
//     packages that ship them untranspiled;
//   - `require('./icon.png')` registers the image (with its @2x/@3x
//     variants) in the asset registry and yields its number, as on a phone;
//     a font (ttf, otf) is registered too and becomes an @font-face named
//     after the file, which is how icon fonts find their glyphs;
//   - the deep `react-native/Libraries/…` modules and
//     `@react-native/assets-registry` that web-capable libraries still import
//     resolve to small equivalents in js/native/libraries.
// Packages are looked up from the entry's folder upwards first, then in js/,
// so an application outside this tree brings its own dependencies and
// borrows the rest.
//
// Release bundles are minified production React with developer support off;
// `--dev` keeps names, adds a source map and turns `__DEV__` on. `--watch`
// rebuilds on every save (the host reloads the page when the file changes).
import * as esbuild from 'esbuild';
import flowRemoveTypes from 'flow-remove-types';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, copyFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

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
};

// Files of @react-navigation/native whose native variant is the right one
// for a desktop shell: links come through Linking (the app's own
// `tavrone://` scheme, with its `prefixes`) rather than the address bar, and
// the back key comes through BackHandler.
const kNativeVariants = [
  /[\\/]@react-navigation[\\/]native[\\/]lib[\\/]module[\\/]useLinking\.js$/,
  /[\\/]@react-navigation[\\/]native[\\/]lib[\\/]module[\\/]useBackButton\.js$/,
];

export function parseArguments(argv) {
  const options = { entry: 'app/index.jsx', outfile: null, dev: false, watch: false };
  for (let i = 0; i < argv.length; i++) {
    const argument = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${argument} needs a value`);
      return argv[++i];
    };
    if (argument === '--entry') options.entry = value();
    else if (argument === '--outfile') options.outfile = value();
    else if (argument === '--dev') options.dev = true;
    else if (argument === '--watch') options.watch = options.dev = true;
    else throw new Error(`Unknown argument ${argument}`);
  }
  options.entry = path.resolve(options.entry);
  options.outfile = path.resolve(options.outfile ?? path.join(jsDir, '..', 'build', 'Bundle', 'index.windows.bundle'));
  return options;
}

// The folders searched for packages: from the entry's folder upwards, then
// js/ (whose node_modules holds the toolchain and the stand-in).
function nodePaths(entry) {
  const paths = [];
  for (let dir = path.dirname(entry); ; dir = path.dirname(dir)) {
    const candidate = path.join(dir, 'node_modules');
    if (existsSync(candidate)) paths.push(candidate);
    if (path.dirname(dir) === dir) break;
  }
  const own = path.join(jsDir, 'node_modules');
  if (!paths.includes(own)) paths.push(own);
  return paths;
}

function reactNativePlugin() {
  return {
    name: 'tavrone-react-native',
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
    },
  };
}

function nativeVariantPlugin() {
  return {
    name: 'tavrone-native-variants',
    setup(build) {
      build.onLoad({ filter: /\.js$/ }, (args) => {
        if (!kNativeVariants.some((pattern) => pattern.test(args.path))) return undefined;
        const variant = args.path.replace(/\.js$/, '.native.js');
        return { contents: readFileSync(variant, 'utf8'), loader: 'jsx', resolveDir: path.dirname(variant) };
      });
    },
  };
}

// True when a file of a package carries Flow syntax that esbuild cannot read.
export function looksLikeFlow(source) {
  return /^\s*(\/\/|\/\*|\*).*@flow\b/m.test(source.slice(0, 2000)) || /^\s*(import|export)\s+type\s/m.test(source);
}

export function stripFlow(source) {
  return flowRemoveTypes(source, { all: true, pretty: false }).toString();
}

function flowPlugin() {
  return {
    name: 'tavrone-flow',
    setup(build) {
      build.onLoad({ filter: /[\\/]node_modules[\\/].*\.(js|jsx|mjs|cjs)$/ }, (args) => {
        const source = readFileSync(args.path, 'utf8');
        if (!looksLikeFlow(source)) return { contents: source, loader: 'jsx' };
        return { contents: stripFlow(source), loader: 'jsx' };
      });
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

function assetPlugin(outdir) {
  return {
    name: 'tavrone-assets',
    setup(build) {
      build.onLoad({ filter: kAssetFilter }, (args) => {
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
        const size = kImageTypes.includes(type) ? imageSize(first, type) : {};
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

export function buildOptions({ entry, outfile, dev }) {
  const outdir = path.dirname(outfile);
  return {
    entryPoints: [entry],
    outfile,
    bundle: true,
    format: 'iife',
    target: 'es2022',
    platform: 'browser',
    jsx: 'automatic',
    minify: !dev,
    sourcemap: dev ? 'inline' : false,
    legalComments: 'none',
    logLevel: 'warning',
    nodePaths: nodePaths(entry),
    resolveExtensions: [
      '.web.tsx', '.web.ts', '.web.jsx', '.web.js', '.web.mjs',
      '.tsx', '.ts', '.jsx', '.js', '.mjs', '.cjs', '.json',
    ],
    mainFields: ['browser', 'module', 'main'],
    loader: { '.js': 'jsx', '.html': 'text' },
    define: {
      __DEV__: dev ? 'true' : 'false',
      global: 'globalThis',
      'process.env.NODE_ENV': dev ? '"development"' : '"production"',
      'process.env.EXPO_OS': '"web"',
    },
    plugins: [reactNativePlugin(), nativeVariantPlugin(), assetPlugin(outdir), flowPlugin()],
  };
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const settings = buildOptions(options);
  if (!options.watch) {
    await esbuild.build(settings);
    return;
  }
  const context = await esbuild.context({
    ...settings,
    plugins: [
      ...settings.plugins,
      {
        name: 'tavrone-watch-log',
        setup(build) {
          build.onEnd((result) => {
            const when = new Date().toLocaleTimeString();
            console.log(`[${when}] ${result.errors.length ? 'build failed' : `rebuilt ${path.relative(process.cwd(), options.outfile)}`}`);
          });
        },
      },
    ],
  });
  await context.watch();
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().catch((error) => {
    if (!error.errors) console.error(error.message ?? error);
    process.exit(1);
  });
}
