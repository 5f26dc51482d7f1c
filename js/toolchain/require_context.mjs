// `require.context(folder, recursive, filter, mode)` as Metro defines it:
// every file of the folder (and below, when recursive) whose "./relative"
// path matches the filter is in the bundle, and the call yields a function
// that requires one by that key, with `keys()`, `resolve()` and `id`.
// expo-router finds an app's screens this way.
import { readdirSync } from 'node:fs';
import path from 'node:path';

const kCall = 'require.context(';
const kDefaultFilter = /^\.\/.*$/;

// The arguments of a call as source text, split at the commas of its own
// level; strings, template literals, regular expressions and comments are
// skipped over whole. Returns the texts and the index just past the ")".
export function callArguments(source, open) {
  const args = [];
  let depth = 0;
  let start = open;
  let at = open;
  let expectOperand = true;
  while (at < source.length) {
    const ch = source[at];
    if (ch === '"' || ch === "'" || ch === '`') {
      at = skipString(source, at);
      expectOperand = false;
      continue;
    }
    if (ch === '/' && source[at + 1] === '/') {
      at = source.indexOf('\n', at);
      if (at < 0) break;
      continue;
    }
    if (ch === '/' && source[at + 1] === '*') {
      at = source.indexOf('*/', at + 2) + 2;
      if (at < 2) break;
      continue;
    }
    if (ch === '/' && expectOperand) {
      at = skipRegExp(source, at);
      expectOperand = false;
      continue;
    }
    if (ch === '(' || ch === '[' || ch === '{') depth++;
    if (ch === ')' || ch === ']' || ch === '}') {
      if (depth === 0) {
        const last = source.slice(start, at).trim();
        if (last !== '' || args.length > 0) args.push(last);
        return { args: args.filter((arg, i) => arg !== '' || i < args.length - 1), end: at + 1 };
      }
      depth--;
    }
    if (ch === ',' && depth === 0) {
      args.push(source.slice(start, at).trim());
      start = at + 1;
    }
    if (!/\s/.test(ch)) expectOperand = /[(,=:[!&|?{};+\-*%<>~^]/.test(ch);
    at++;
  }
  return null;
}

function skipString(source, at) {
  const quote = source[at];
  for (at++; at < source.length; at++) {
    if (source[at] === '\\') at++;
    else if (source[at] === quote) return at + 1;
  }
  return at;
}

function skipRegExp(source, at) {
  let inClass = false;
  for (at++; at < source.length; at++) {
    const ch = source[at];
    if (ch === '\\') at++;
    else if (ch === '[') inClass = true;
    else if (ch === ']') inClass = false;
    else if (ch === '/' && !inClass) break;
  }
  at++;
  while (at < source.length && /[a-z]/i.test(source[at])) at++;
  return at;
}

// One argument's value: a literal, or `process.env.NAME` from `env`.
function argumentValue(text, env, what) {
  if (text === undefined || text === '' || text === 'undefined') return undefined;
  if (text === 'true' || text === 'false') return text === 'true';
  const envName = /^process\.env\.([A-Za-z_][A-Za-z0-9_]*)$/.exec(text);
  if (envName) return env[envName[1]];
  if (/^(['"]).*\1$/s.test(text)) return JSON.parse(text[0] === '"' ? text : `"${text.slice(1, -1).replace(/"/g, '\\"')}"`);
  if (/^`[^`$]*`$/.test(text)) return text.slice(1, -1);
  const regexp = /^\/(.*)\/([a-z]*)$/s.exec(text);
  if (regexp) return new RegExp(regexp[1], regexp[2]);
  throw new Error(`require.context: the ${what} must be a literal, not ${text}`);
}

// The calls of a file's source, replaced by requires of the modules that
// `describe` names (it gets the call's folder, recursion, filter and mode).
export function rewriteContexts(source, file, env, describe) {
  if (!source.includes(kCall)) return null;
  let out = '';
  let from = 0;
  for (let at = source.indexOf(kCall); at >= 0; at = source.indexOf(kCall, from)) {
    const before = source[at - 1];
    if (before !== undefined && /[\w$.]/.test(before)) {
      out += source.slice(from, at + kCall.length);
      from = at + kCall.length;
      continue;
    }
    const call = callArguments(source, at + kCall.length);
    if (call == null) break;
    const [folderText, recursiveText, filterText, modeText] = call.args;
    const folder = argumentValue(folderText, env, 'folder');
    if (typeof folder !== 'string') throw new Error(`require.context in ${file}: the folder ${folderText} has no value`);
    const context = {
      folder: path.resolve(path.dirname(file), folder),
      recursive: argumentValue(recursiveText, env, 'recursion flag') ?? true,
      filter: argumentValue(filterText, env, 'filter') ?? kDefaultFilter,
      mode: argumentValue(modeText, env, 'mode') ?? 'sync',
    };
    out += source.slice(from, at) + `require(${JSON.stringify(describe(context))})`;
    from = call.end;
  }
  return out + source.slice(from);
}

// The files a context takes, by key, and the folders walked (to watch).
export function contextFiles({ folder, recursive, filter }) {
  const files = {};
  const folders = [];
  const walk = (dir) => {
    folders.push(dir);
    let entries;
    try {
      entries = readdirSync(dir, { withFileTypes: true });
    } catch {
      return;
    }
    for (const entry of entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))) {
      if (entry.name.startsWith('.') || entry.name === 'node_modules') continue;
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) {
        if (recursive) walk(full);
        continue;
      }
      const key = `./${path.relative(folder, full).split(path.sep).join('/')}`;
      filter.lastIndex = 0;
      if (filter.test(key)) files[key] = full;
    }
  };
  walk(folder);
  return { files, folders };
}

// `context.id` names the folder in the bundle (relative to the app, so a
// release bundle carries no path of the developer's machine).
export function contextModule(context) {
  const { files } = contextFiles(context);
  const id = JSON.stringify(context.id ?? context.folder);
  const entries = Object.entries(files)
    .map(([key, file]) => `  ${JSON.stringify(key)}: () => require(${JSON.stringify(file)}),`)
    .join('\n');
  const load = context.mode === 'sync' ? 'load()' : 'Promise.resolve().then(load)';
  return [
    `const modules = {\n${entries}\n};`,
    'function context(key) {',
    '  const load = modules[key];',
    `  if (load === undefined) { const error = new Error("Cannot find module '" + key + "' in " + ${id}); error.code = 'MODULE_NOT_FOUND'; throw error; }`,
    `  return ${load};`,
    '}',
    'context.keys = () => Object.keys(modules);',
    'context.resolve = (key) => key;',
    `context.id = ${id};`,
    'module.exports = context;',
  ].join('\n');
}
