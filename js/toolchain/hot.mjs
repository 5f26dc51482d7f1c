// `make dev`'s bundle: the app's own modules kept apart behind a registry in
// the page (js/native/dev/hot_runtime.js), so that a save runs again only
// what it changed and React's Fast Refresh keeps the components' state.
//
// Every import made by one of the app's modules, and every import of one,
// becomes a small link module that asks the registry; everything else (the
// packages, the stand-in) is bundled as usual. The bundle starts with a table
// of the app's modules and the hash of each one's source, and carries an
// epoch: a digest of everything that is not the app's own source. A newer
// bundle evaluated in the running page applies when its epoch is the same,
// and reloads the page otherwise.
import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const jsDir = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const runtimeFile = path.join(jsDir, 'native', 'dev', 'hot_runtime.js');
const require = createRequire(import.meta.url);

const kNodeModules = /[\\/]node_modules[\\/]/;
// Replaced in the written bundle by the epoch, at the same length so that
// the inline source map stays true.
export const kEpochPlaceholder = '@@tavrone-epoch@';

// The app's own sources: what its developer edits.
export function isAppSource(file, appDir) {
  return file.startsWith(appDir + path.sep) && !kNodeModules.test(file.slice(appDir.length)) && !file.startsWith(jsDir + path.sep + 'native' + path.sep);
}

// Asked for by every link to a module and by the entry's table, on every
// rebuild: read again only when the file's size or time changed.
const hashes = new Map();
function sourceHash(file) {
  const stat = statSync(file, { throwIfNoEntry: false });
  if (!stat) return 'missing';
  const kept = hashes.get(file);
  if (kept && kept.mtimeMs === stat.mtimeMs && kept.size === stat.size) return kept.hash;
  const hash = createHash('sha256').update(readFileSync(file)).digest('hex').slice(0, 16);
  hashes.set(file, { mtimeMs: stat.mtimeMs, size: stat.size, hash });
  return hash;
}

let babel = null;
let refreshPlugin = null;

// Registers the module's components with Fast Refresh, by their module and
// name, unless the app's own Babel preset did so already.
export function instrumentForRefresh(source, file, loader, appDir) {
  if (source.includes('$RefreshReg$') || source.includes('$RefreshSig$')) return withRegistration(source, file);
  if (!/[A-Z]|use[A-Z]/.test(source)) return source;
  babel ??= require('@babel/core');
  refreshPlugin ??= require('react-refresh/babel');
  const plugins = ['jsx'];
  if (loader === 'ts') plugins.splice(0, 1, 'typescript');
  if (loader === 'tsx') plugins.push('typescript');
  const code = babel.transformSync(source, {
    filename: file,
    cwd: appDir,
    configFile: false,
    babelrc: false,
    parserOpts: { plugins },
    plugins: [[refreshPlugin, { skipEnvCheck: true }]],
    sourceMaps: 'inline',
    inputSourceMap: true,
    compact: false,
  }).code;
  return code.includes('$RefreshReg$') || code.includes('$RefreshSig$') ? withRegistration(code, file) : source;
}

// Declarations, so they hold from the module's first line whatever order
// the transform left its calls in.
function withRegistration(code, file) {
  const id = JSON.stringify(file);
  return (
    `${code}\nfunction $RefreshReg$(type, id) { globalThis.__tavroneHot.register(type, ${id} + " " + id); }\n` +
    'function $RefreshSig$() { return globalThis.__tavroneHot.signature(); }\n'
  );
}

// `inject`: scripts run once before the app's first module, not again when
// a newer bundle is applied.
export function hotPlugin(app, { describeInputs, state, inject }) {
  // The app's modules of the last build: the next bundle brings a new
  // factory for each, which the page runs again when its hash changed.
  let known = [];
  return {
    name: 'tavrone-hot',
    setup(build) {
      const isApp = (file) => isAppSource(file, app.dir);
      build.onResolve({ filter: /^tavrone-hot-entry$/ }, () => ({ path: 'entry', namespace: 'tavrone-hot-entry' }));
      build.onLoad({ filter: /.*/, namespace: 'tavrone-hot-entry' }, () => {
        const table = known
          .filter((file) => statSync(file, { throwIfNoEntry: false }))
          .map((file) => `  [${JSON.stringify(file)}, ${JSON.stringify(sourceHash(file))}, () => require(${JSON.stringify(`tavrone-module:${file}`)})],`);
        return {
          contents:
            `import { hot } from ${JSON.stringify(runtimeFile)};\n` +
            `hot.define([\n${table.join('\n')}\n]);\n` +
            `hot.run(${JSON.stringify(kEpochPlaceholder)}, ${JSON.stringify(app.dir + path.sep)}, () => {\n` +
            inject.map((file) => `  require(${JSON.stringify(file)});\n`).join('') +
            `  require(${JSON.stringify(`tavrone-start:${app.specifier ?? app.file}`)});\n});\n`,
          loader: 'js',
          resolveDir: app.dir,
          watchFiles: known,
        };
      });
      // Plugin-resolved, an app module is not read with Node's module rules
      // ("type": "module"): it reaches its imports through link modules,
      // which are CommonJS, and their default export must stay the module's.
      build.onResolve({ filter: /^tavrone-module:/ }, (args) => ({ path: args.path.slice('tavrone-module:'.length) }));
      build.onResolve({ filter: /^tavrone-start:/ }, async (args) => {
        const specifier = args.path.slice('tavrone-start:'.length);
        const resolved = await build.resolve(specifier, { kind: 'require-call', resolveDir: app.dir, pluginData: { tavroneLinked: true } });
        if (resolved.errors.length) return { errors: resolved.errors };
        return link(resolved.path, '<start>');
      });
      build.onResolve({ filter: /.*/ }, async (args) => {
        if (args.pluginData?.tavroneLinked || !args.importer || args.namespace === 'tavrone-link') return undefined;
        const fromApp = args.namespace === 'file' && isApp(args.importer);
        // A package reaches the app's files only by a path that leads out of
        // node_modules (expo's AppEntry) or through require.context; its
        // other imports, thousands, are left to esbuild alone.
        if (!fromApp && args.namespace !== 'tavrone-context') {
          if (!/^[./]/.test(args.path) || !isApp(path.resolve(args.resolveDir, args.path))) return undefined;
        }
        const resolved = await build.resolve(args.path, {
          kind: args.kind,
          importer: args.importer,
          namespace: args.namespace,
          resolveDir: args.resolveDir,
          pluginData: { tavroneLinked: true },
        });
        if (resolved.errors.length) return { errors: resolved.errors };
        if (resolved.external) return { path: resolved.path, external: true };
        const toApp = resolved.namespace === 'file' && isApp(resolved.path);
        if ((!fromApp && !toApp) || resolved.namespace !== 'file') {
          return { path: resolved.path, namespace: resolved.namespace, sideEffects: resolved.sideEffects, pluginData: resolved.pluginData };
        }
        const importer = args.namespace === 'file' ? args.importer : `${args.namespace}:${args.importer}`;
        return link(resolved.path, importer);
      });
      function link(target, importer) {
        return { path: `${target} from ${importer}`, namespace: 'tavrone-link', pluginData: { target, importer } };
      }
      build.onLoad({ filter: /.*/, namespace: 'tavrone-link' }, (args) => {
        const { target, importer } = args.pluginData ?? {};
        const app = isApp(target);
        // A package's module keeps the path the resolver gave it, so that it
        // is the one module the packages importing it share.
        const factory = app ? `tavrone-module:${target}` : target;
        return {
          contents:
            `module.exports = globalThis.__tavroneHot.link(${JSON.stringify(target)}, ${JSON.stringify(importer)}, ` +
            `${JSON.stringify(app ? sourceHash(target) : null)}, () => require(${JSON.stringify(factory)}));\n`,
          loader: 'js',
          resolveDir: path.dirname(target),
          watchFiles: app ? [target] : undefined,
        };
      });
      build.onEnd((result) => {
        if (!result.metafile) return;
        known = [];
        const digest = createHash('sha256');
        for (const input of Object.keys(result.metafile.inputs).sort()) {
          const file = path.resolve(app.dir, input);
          // Links and the entry follow the app's own imports, which the page
          // can take in place (a package it has not loaded makes it reload).
          if (input.startsWith('tavrone-link:') || input.startsWith('tavrone-hot-entry:')) continue;
          if (input.includes(':')) {
            digest.update(`${input}\n`);
            continue;
          }
          if (isApp(file)) {
            known.push(file);
            continue;
          }
          const stat = statSync(file, { throwIfNoEntry: false });
          digest.update(`${file} ${stat?.size} ${stat?.mtimeMs}\n`);
        }
        digest.update(describeInputs());
        state.epoch = digest.digest('hex').slice(0, kEpochPlaceholder.length);
      });
    },
  };
}

// The bundle as written: its epoch in place of the placeholder, in the bytes
// (several megabytes; decoding them costs a save tens of milliseconds).
export function withEpoch(contents, epoch) {
  const bytes = Buffer.from(contents.buffer, contents.byteOffset, contents.byteLength);
  const at = bytes.indexOf(JSON.stringify(kEpochPlaceholder));
  if (at >= 0) bytes.write(JSON.stringify(epoch), at);
  return bytes;
}
