// What an app folder says about how to build it: its entry, its React, its
// configuration (app.json or app.config.js, .env files, Babel), read the way
// React Native's and Expo's own tools read them.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const kEntryNames = ['index.tsx', 'index.ts', 'index.jsx', 'index.js'];
const kBabelConfigs = ['babel.config.js', 'babel.config.cjs', 'babel.config.mjs', 'babel.config.json', '.babelrc', '.babelrc.js', '.babelrc.json'];

export class AppError extends Error {}

function readJson(file) {
  try {
    return JSON.parse(readFileSync(file, 'utf8'));
  } catch (error) {
    throw new AppError(`${file} is not valid JSON: ${error.message}`);
  }
}

// The folder that holds the app's package.json, from `start` upwards; the
// entry's own folder when none does.
function packageFolder(start) {
  for (let dir = start; ; dir = path.dirname(dir)) {
    if (existsSync(path.join(dir, 'package.json'))) return dir;
    if (path.dirname(dir) === dir) return start;
  }
}

// What `main` names: a file of the app ("index.js", "./src/main") or a
// package's module ("expo-router/entry"), as Metro reads it.
function entryFromMain(dir, main) {
  const relative = main.startsWith('./') || main.startsWith('../') || main.startsWith('/');
  const asFile = path.resolve(dir, main);
  if (relative || existsSync(asFile)) return { file: asFile };
  for (const ext of ['.tsx', '.ts', '.jsx', '.js']) {
    if (existsSync(asFile + ext)) return { file: asFile + ext };
  }
  return { specifier: main };
}

// An app that lists packages and has none installed, anywhere npm would
// look, is told so before esbuild reports every import it cannot find.
function checkInstalled(dir, manifest) {
  const wanted = Object.keys(manifest?.dependencies ?? {});
  if (wanted.length === 0) return;
  for (let at = dir; ; at = path.dirname(at)) {
    if (existsSync(path.join(at, 'node_modules'))) return;
    if (path.dirname(at) === at) break;
  }
  throw new AppError(`${dir} has no node_modules: install the app's packages first (npm install in ${dir})`);
}

// `target` is the app's folder or, as before, its entry file.
export function locateApp(target) {
  const app = findApp(target);
  checkInstalled(app.dir, app.manifest);
  return app;
}

function findApp(target) {
  const resolved = path.resolve(target);
  if (!existsSync(resolved)) throw new AppError(`${resolved} does not exist`);
  if (statSync(resolved).isDirectory()) {
    const dir = resolved;
    const manifest = existsSync(path.join(dir, 'package.json')) ? readJson(path.join(dir, 'package.json')) : {};
    if (typeof manifest.main === 'string' && manifest.main !== '') {
      return { dir, manifest, ...entryFromMain(dir, manifest.main) };
    }
    const found = kEntryNames.map((name) => path.join(dir, name)).find((file) => existsSync(file));
    if (!found) {
      throw new AppError(`${dir} has no entry: its package.json names no "main" and there is no ${kEntryNames.join(', ')}`);
    }
    return { dir, manifest, file: found };
  }
  const dir = packageFolder(path.dirname(resolved));
  const manifest = existsSync(path.join(dir, 'package.json')) ? readJson(path.join(dir, 'package.json')) : {};
  return { dir, manifest, file: resolved };
}

// A package's package.json as the app would load it, or null.
export function installedPackage(dir, name) {
  try {
    const file = createRequire(path.join(dir, 'package.json')).resolve(`${name}/package.json`);
    return { file, manifest: readJson(file) };
  } catch {
    return null;
  }
}

// The shell brings its own React; the app's libraries were written against
// the app's. Within one major version React keeps its API, across majors it
// does not, so that is refused before anything is built.
export function checkReactVersion(appDir, shellDir) {
  const theirs = installedPackage(appDir, 'react');
  const ours = installedPackage(shellDir, 'react');
  if (theirs == null || ours == null || theirs.file === ours.file) return;
  const major = (version) => String(version).split('.')[0];
  if (major(theirs.manifest.version) !== major(ours.manifest.version)) {
    throw new AppError(
      `The app's React ${theirs.manifest.version} (${path.dirname(theirs.file)}) cannot run with ` +
        `tavrone's React ${ours.manifest.version}: install react@${major(ours.manifest.version)} in the app`,
    );
  }
}

// Expo's .env files in its order of precedence (a variable already set in
// the environment wins), for the given mode.
export function envFiles(dir, mode) {
  return [`.env.${mode}.local`, mode === 'test' ? null : '.env.local', `.env.${mode}`, '.env']
    .filter(Boolean)
    .map((name) => path.join(dir, name));
}

// KEY=value lines as dotenv reads them: comments, `export`, quotes, \n in
// double quotes, and ${VAR} expansion from what came before.
export function parseEnv(text, known = {}) {
  const values = {};
  const line = /^\s*(?:export\s+)?([A-Za-z_][A-Za-z0-9_.-]*)\s*=\s*(.*)?\s*$/;
  for (const raw of text.split(/\r?\n/)) {
    const match = line.exec(raw);
    if (!match) continue;
    let value = (match[2] ?? '').trim();
    const quote = value[0];
    if ((quote === '"' || quote === "'" || quote === '`') && value.lastIndexOf(quote) > 0) {
      value = value.slice(1, value.lastIndexOf(quote));
      if (quote === '"') value = value.replace(/\\n/g, '\n').replace(/\\r/g, '\r');
    } else {
      value = value.replace(/\s+#.*$/, '');
    }
    if (quote !== "'") {
      value = value.replace(/\\?\$\{([A-Za-z_][A-Za-z0-9_]*)\}/g, (whole, name) =>
        whole.startsWith('\\') ? whole.slice(1) : (values[name] ?? known[name] ?? ''),
      );
    }
    values[match[1]] = value;
  }
  return values;
}

// The variables a bundle may see: NODE_ENV, and the EXPO_PUBLIC_ ones Expo
// inlines (never any other, which may be secrets of the developer's).
export function publicEnv(dir, dev, environment = process.env) {
  const mode = dev ? 'development' : 'production';
  const fromFiles = {};
  for (const file of envFiles(dir, mode).reverse()) {
    if (existsSync(file)) Object.assign(fromFiles, parseEnv(readFileSync(file, 'utf8'), { ...fromFiles, ...environment }));
  }
  const env = { NODE_ENV: mode };
  for (const source of [fromFiles, environment]) {
    for (const [name, value] of Object.entries(source)) {
      if (name.startsWith('EXPO_PUBLIC_') && typeof value === 'string') env[name] = value;
    }
  }
  return env;
}

export function babelConfigFile(dir, manifest) {
  const found = kBabelConfigs.map((name) => path.join(dir, name)).find((file) => existsSync(file));
  if (found) return found;
  return manifest?.babel ? path.join(dir, 'package.json') : null;
}

export function isExpoApp(dir, manifest) {
  return Boolean(manifest?.dependencies?.expo ?? manifest?.devDependencies?.expo) && installedPackage(dir, 'expo') != null;
}

// The app's configuration as Expo resolves it (app.config.js over app.json,
// with its defaults) through the app's own @expo/config; the plain app.json
// when the app has none.
export function appConfig(dir) {
  const expoConfig = installedPackage(dir, '@expo/config');
  if (expoConfig != null) {
    try {
      const { getConfig } = createRequire(expoConfig.file)('./build/Config.js');
      const { exp } = getConfig(dir, { skipSDKVersionRequirement: true, isPublicConfig: true, skipPlugins: true });
      return exp;
    } catch (error) {
      throw new AppError(`Cannot read the app's configuration in ${dir}: ${error.message}`);
    }
  }
  const file = path.join(dir, 'app.json');
  if (!existsSync(file)) return null;
  const json = readJson(file);
  return json.expo ?? json;
}
