// The page's content security policy: what the app's page may load and from
// where. The default is what a phone app gets: its own files, pictures,
// media and fonts over https, network requests over https and wss, and
// WebAssembly; never eval, never script from elsewhere, and no cleartext
// http or ws outside a developer build. An app changes it from its own
// folder, in the "tavrone" field of app.json or package.json:
//
//   "tavrone": { "contentSecurityPolicy": {
//       "img-src": ["'self'", "https://images.example.com"],   // replaces
//       "media-src": null } }                                    // removes
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { AppError } from './app.mjs';

export const kDefaultPolicy = Object.freeze({
  'default-src': ["'self'"],
  'script-src': ["'self'", "'wasm-unsafe-eval'"],
  'style-src': ["'self'", "'unsafe-inline'"],
  'img-src': ["'self'", 'data:', 'blob:', 'https:'],
  'font-src': ["'self'", 'data:', 'https:'],
  'media-src': ["'self'", 'data:', 'blob:', 'https:'],
  'connect-src': ["'self'", 'https:', 'wss:'],
  'frame-src': ["'self'", 'https:', 'http:', 'data:', 'blob:'],
  'worker-src': ["'self'", 'blob:'],
  'object-src': ["'none'"],
  'base-uri': ["'self'"],
  'form-action': ["'self'"],
});

// A developer build talks to development servers on the local network.
const kDevelopmentSources = {
  'img-src': ['http:'],
  'font-src': ['http:'],
  'media-src': ['http:'],
  'connect-src': ['http:', 'ws:'],
};

const kDirective = /^[a-z][a-z-]*$/;
// A source may not end the directive or the policy, nor start a header line.
const kSource = /^[^\s;,\u0000-\u001f\u007f]+$/;

function sourcesOf(directive, value, where) {
  const list = typeof value === 'string' ? value.split(/\s+/).filter(Boolean) : value;
  if (!Array.isArray(list) || list.some((source) => typeof source !== 'string' || !kSource.test(source))) {
    throw new AppError(`${where}: "${directive}" must be a list of sources (strings without spaces, ";" or ","), or null`);
  }
  return list;
}

// The app's own settings: app.json's "tavrone" field, else package.json's.
export function appPolicySettings(dir) {
  for (const name of ['app.json', 'package.json']) {
    const file = path.join(dir, name);
    if (!existsSync(file)) continue;
    let json;
    try {
      json = JSON.parse(readFileSync(file, 'utf8'));
    } catch {
      continue;
    }
    const policy = json?.tavrone?.contentSecurityPolicy;
    if (policy !== undefined) return { policy, where: `${file} (tavrone.contentSecurityPolicy)` };
  }
  return { policy: undefined, where: null };
}

export function composePolicy({ dev = false, overrides, where = 'the app' } = {}) {
  const policy = {};
  for (const [directive, sources] of Object.entries(kDefaultPolicy)) {
    policy[directive] = [...sources, ...(dev ? (kDevelopmentSources[directive] ?? []) : [])];
  }
  if (overrides != null) {
    if (typeof overrides !== 'object' || Array.isArray(overrides)) {
      throw new AppError(`${where} must be an object of directives`);
    }
    for (const [directive, value] of Object.entries(overrides)) {
      if (!kDirective.test(directive)) throw new AppError(`${where}: "${directive}" is not a directive name`);
      if (value === null) delete policy[directive];
      else policy[directive] = sourcesOf(directive, value, where);
    }
  }
  const warnings = [];
  if ((policy['script-src'] ?? policy['default-src'] ?? []).includes("'unsafe-eval'")) {
    warnings.push(`${where} allows 'unsafe-eval' in scripts: any text the app is tricked into running runs as the app`);
  }
  const text = Object.entries(policy)
    .map(([directive, sources]) => [directive, ...sources].join(' '))
    .join('; ');
  return { text, warnings };
}
