// An app's metro.config.js, read as Metro reads it (an object, a promise of
// one, or a function of the default configuration), for the settings that
// decide what its modules are: the file types it adds as sources or as
// assets, and the folders it names for packages (`extraNodeModules`). What
// it changes that this bundler does not do (its own transformer, a custom
// resolver, serializer hooks) is said at build time rather than silently
// dropped.
//
// Only what the app changed counts: its configuration is compared with the
// default one of the package it builds on (Expo's or React Native's), so
// that defaults this bundler handles its own way stay its own.
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const kConfigFiles = ['metro.config.js', 'metro.config.cjs', 'metro.config.mjs', 'metro.config.json'];
// Metro's own defaults, for an app whose configuration builds on neither.
const kMetroSourceExts = ['js', 'jsx', 'json', 'ts', 'tsx', 'cjs', 'mjs'];

export function metroConfigFile(appDir) {
  return kConfigFiles.map((name) => path.join(appDir, name)).find((file) => existsSync(file)) ?? null;
}

async function load(file, defaults) {
  const required = createRequire(file);
  let exported = file.endsWith('.mjs') ? (await import(file)).default : required(file);
  exported = await exported;
  if (typeof exported === 'function') exported = await exported(defaults ?? {});
  return exported ?? {};
}

async function defaultConfig(appDir, expo) {
  const from = createRequire(path.join(appDir, 'package.json'));
  for (const name of expo ? ['expo/metro-config', '@expo/metro-config'] : ['@react-native/metro-config']) {
    try {
      const { getDefaultConfig } = from(name);
      return await getDefaultConfig(appDir);
    } catch {
      // Not installed: Metro's own defaults below.
    }
  }
  return null;
}

const added = (theirs, base) => (Array.isArray(theirs) ? theirs.filter((ext) => !base.includes(ext)) : []);

// Null without a configuration file. Throws an Error naming the file when it
// does not load.
export async function readMetroConfig(appDir, { expo = false } = {}) {
  const file = metroConfigFile(appDir);
  if (file == null) return null;
  const defaults = await defaultConfig(appDir, expo);
  let config;
  try {
    config = await load(file, defaults);
  } catch (error) {
    throw new Error(`${path.basename(file)} does not load: ${error.message}`);
  }
  const resolver = config.resolver ?? {};
  const base = defaults?.resolver ?? {};
  const warnings = [];
  // Each call of a default configuration makes its functions anew: the same
  // function is the same source.
  const differs = (theirs, ours) =>
    theirs != null && theirs !== ours && !(typeof theirs === 'function' && typeof ours === 'function' && String(theirs) === String(ours));
  if (differs(config.transformer?.babelTransformerPath, defaults?.transformer?.babelTransformerPath)) {
    warnings.push(`transformer.babelTransformerPath (${config.transformer.babelTransformerPath}) is not run: the app's Babel configuration is`);
  }
  if (differs(resolver.resolveRequest, base.resolveRequest)) {
    warnings.push('resolver.resolveRequest is not called: modules resolve as Metro resolves them by default');
  }
  for (const hook of ['getModulesRunBeforeMainModule', 'getPolyfills', 'customSerializer']) {
    if (differs(config.serializer?.[hook], defaults?.serializer?.[hook])) warnings.push(`serializer.${hook} is not run`);
  }
  const sourceExts = added(resolver.sourceExts, base.sourceExts ?? kMetroSourceExts);
  const assetExts = added(resolver.assetExts, base.assetExts ?? []).filter((ext) => !sourceExts.includes(ext));
  const extraNodeModules = {};
  for (const [name, folder] of Object.entries(resolver.extraNodeModules ?? {})) {
    if (typeof folder === 'string') extraNodeModules[name] = path.resolve(appDir, folder);
  }
  return {
    file,
    sourceExts,
    assetExts,
    extraNodeModules,
    warnings: warnings.map((warning) => `${path.basename(file)}: ${warning}`),
  };
}
