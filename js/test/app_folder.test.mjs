// An app as its folder: the entry its package.json names, its own
// node_modules laid out by npm (with a second React in it), its Babel
// configuration, require.context, its .env files, Node's built-ins, the
// page's policy and the list of inputs a rebuild depends on. Each app is
// made here, bundled with the build's own entry point and run in a fresh
// context that reports what it saw.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { writeTree } from './app_tree.mjs';
import { composePolicy } from '../toolchain/policy.mjs';
import { callArguments, rewriteContexts } from '../toolchain/require_context.mjs';
import { parseEnv, publicEnv } from '../toolchain/app.mjs';

const jsDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
const root = mkdtempSync(path.join(tmpdir(), 'tavrone-app-folder-'));
after(() => rmSync(root, { recursive: true, force: true }));

function build(app, ...extra) {
  const outfile = path.join(root, `${path.basename(app)}-out`, 'Bundle', 'index.windows.bundle');
  const result = spawnSync(process.execPath, [path.join(jsDir, 'build.mjs'), '--app', app, '--outfile', outfile, ...extra], {
    encoding: 'utf8',
    env: { ...process.env, EXPO_PUBLIC_FROM_SHELL: 'shell', SECRET_TOKEN: 'not for the bundle' },
  });
  return { ...result, outfile };
}

function run(outfile) {
  const context = { console: { log() {}, warn() {}, error() {} } };
  context.globalThis = context;
  vm.runInNewContext(readFileSync(outfile, 'utf8'), context);
  return JSON.parse(JSON.stringify(context.result));
}

const react = (version, marker) => ({
  'package.json': { name: 'react', version, main: 'index.js' },
  'index.js': `globalThis.${marker} = true; exports.version = ${JSON.stringify(version)};`,
});

function prefixed(prefix, files) {
  return Object.fromEntries(Object.entries(files).map(([name, text]) => [`${prefix}/${name}`, text]));
}

test('an app folder: its main, its packages, one React, process.env from its .env files, Node built-ins', () => {
  const app = writeTree(path.join(root, 'folder-app'), {
    'package.json': { name: 'folder-app', main: 'src/start.js', dependencies: { react: '19.0.0', 'their-lib': '1.0.0' } },
    'src/start.js': [
      "import { version } from 'react';",
      "import lib from 'their-lib';",
      "import { AsyncLocalStorage } from 'node:async_hooks';",
      "import path from 'path';",
      'globalThis.result = {',
      '  version, lib, builtins: [typeof AsyncLocalStorage, typeof path],',
      '  theirs: globalThis.THEIR_REACT === true,',
      '  env: process.env.NODE_ENV, public: process.env.EXPO_PUBLIC_API, local: process.env.EXPO_PUBLIC_LOCAL,',
      '  shell: process.env.EXPO_PUBLIC_FROM_SHELL, secret: process.env.SECRET_TOKEN ?? null,',
      '  processEnv: typeof globalThis.process.env,',
      '};',
    ].join('\n'),
    '.env': 'EXPO_PUBLIC_API=https://api.example.com\nEXPO_PUBLIC_LOCAL=from .env\nSECRET_TOKEN=hidden\n',
    '.env.local': 'EXPO_PUBLIC_LOCAL=from .env.local\n',
    ...prefixed('node_modules/react', react('19.0.0', 'THEIR_REACT')),
    ...prefixed('node_modules/their-lib', {
      'package.json': { name: 'their-lib', main: 'index.js' },
      'index.js': "module.exports = require('react').version ? 'lib sees a React' : 'no React';",
    }),
  });
  const built = build(app);
  assert.equal(built.status, 0, built.stderr);
  const result = run(built.outfile);
  const ours = JSON.parse(readFileSync(path.join(jsDir, 'node_modules', 'react', 'package.json'), 'utf8')).version;
  assert.equal(result.version, ours, "the shell's React, not the app's copy");
  assert.equal(result.theirs, false);
  assert.equal(result.lib, 'lib sees a React');
  assert.deepEqual(result.builtins, ['undefined', 'object']);
  assert.equal(result.env, 'production');
  assert.equal(result.public, 'https://api.example.com');
  assert.equal(result.local, 'from .env.local');
  assert.equal(result.shell, 'shell');
  assert.equal(result.secret, null, 'only EXPO_PUBLIC_ variables reach the bundle');
  assert.equal(result.processEnv, 'object');
  assert.ok(!readFileSync(built.outfile, 'utf8').includes('hidden'));
});

test('an app whose packages are not installed is told to install them', () => {
  const app = writeTree(path.join(root, 'not-installed'), {
    'package.json': { name: 'not-installed', dependencies: { expo: '57.0.0' } },
    'index.js': "import 'expo';",
  });
  const built = build(app);
  assert.equal(built.status, 1);
  assert.match(built.stderr, /has no node_modules: install the app's packages first \(npm install in .*not-installed\)/);
});

test('a React of another major version is refused with both versions named', () => {
  const app = writeTree(path.join(root, 'old-react'), {
    'package.json': { name: 'old-react', dependencies: { react: '18.3.1' } },
    'index.js': "import 'react';",
    ...prefixed('node_modules/react', react('18.3.1', 'OLD')),
  });
  const built = build(app);
  assert.equal(built.status, 1);
  assert.match(built.stderr, /React 18\.3\.1 .* cannot run with tavrone's React 19\./);
});

test("the app's Babel configuration applies to its code and to the worklets of its packages, nothing else", () => {
  // A stand-in for @babel/core that marks what it transformed and with
  // which configuration and caller.
  const app = writeTree(path.join(root, 'babel-app'), {
    'package.json': { name: 'babel-app' },
    'babel.config.js': "module.exports = { plugins: ['mark'] };",
    'index.js': "import { mark } from 'worklet-lib';\nimport plain from 'plain-lib';\nglobalThis.result = { app: MARK, lib: mark, plain };",
    ...prefixed('node_modules/@babel/core', {
      'package.json': { name: '@babel/core', version: '7.99.0', main: 'lib/index.js' },
      'lib/index.js': [
        'exports.version = "7.99.0";',
        'exports.transformSync = (source, options) => ({',
        "  code: source.replace(/MARK/g, JSON.stringify([require('path').basename(options.configFile), options.caller.platform, options.caller.isNodeModule].join(' '))),",
        '});',
      ].join('\n'),
    }),
    ...prefixed('node_modules/worklet-lib', {
      'package.json': { name: 'worklet-lib', main: 'index.js' },
      'index.js': "export function animated() { 'worklet'; return 1; }\nexport const mark = MARK;\n",
    }),
    ...prefixed('node_modules/plain-lib', {
      'package.json': { name: 'plain-lib', main: 'index.js' },
      'index.js': "export default typeof MARK === 'undefined' ? 'untouched' : 'transformed';\n",
    }),
  });
  const built = build(app);
  assert.equal(built.status, 0, built.stderr);
  const result = run(built.outfile);
  assert.equal(result.app, 'babel.config.js web false');
  assert.equal(result.lib, 'babel.config.js web true');
  assert.equal(result.plain, 'untouched');
});

test('require.context takes the files of a folder by key, as Metro does', () => {
  const app = writeTree(path.join(root, 'context-app'), {
    'package.json': { name: 'context-app' },
    'index.js': [
      "const all = require.context('./screens', true, /\\.js$/);",
      "const top = require.context('./screens', false);",
      "const lazy = require.context('./screens', false, /^\\.\\/a/, 'lazy');",
      'globalThis.result = { all: all.keys(), top: top.keys(), b: all("./nested/b.js").name };',
      "lazy('./a.js').then((module) => { globalThis.result.lazy = module.name; });",
    ].join('\n'),
    'screens/a.js': "exports.name = 'a';",
    'screens/nested/b.js': "exports.name = 'b';",
    'screens/notes.txt': 'not a module',
  });
  const built = build(app);
  assert.equal(built.status, 0, built.stderr);
  const result = run(built.outfile);
  assert.deepEqual(result.all, ['./a.js', './nested/b.js']);
  assert.deepEqual(result.top, ['./a.js', './notes.txt']);
  assert.equal(result.b, 'b');
  assert.ok(!readFileSync(built.outfile, 'utf8').includes(app), 'no path of the build machine in the bundle');
});

test('require.context arguments: literals, environment names, regular expressions with commas and slashes', () => {
  const source = "x(); const c = require.context(process.env.ROOT, true, /^(?:\\.\\/)(?!a,b)[^/]*\\.[tj]sx?$/, 'sync'); y();";
  const seen = [];
  const rewritten = rewriteContexts(source, '/app/node_modules/router/_ctx.js', { ROOT: '/app/app' }, (context) => {
    seen.push(context);
    return 'ctx:1';
  });
  assert.equal(rewritten, 'x(); const c = require("ctx:1"); y();');
  assert.equal(seen[0].folder, '/app/app');
  assert.equal(seen[0].recursive, true);
  assert.equal(seen[0].mode, 'sync');
  assert.ok(seen[0].filter.test('./index.tsx') && !seen[0].filter.test('./a,b.js'));
  assert.deepEqual(callArguments("'a', f(1, 2), [3, 4]) rest", 0).args, ["'a'", 'f(1, 2)', '[3, 4]']);
  assert.throws(() => rewriteContexts('require.context(someFolder)', '/a.js', {}, () => ''), /must be a literal/);
  assert.throws(() => rewriteContexts('require.context(process.env.UNSET)', '/a.js', {}, () => ''), /no value/);
});

test('.env files: precedence, quotes, comments, expansion', () => {
  assert.deepEqual(
    parseEnv('# note\nexport A=1\nB="two\\nlines"\nC=\'${A} kept\'\nD=${A}-x # comment\nE=\n', {}),
    { A: '1', B: 'two\nlines', C: '${A} kept', D: '1-x', E: '' },
  );
  const app = writeTree(path.join(root, 'env-app'), {
    '.env': 'EXPO_PUBLIC_MODE=base\nEXPO_PUBLIC_ONLY_BASE=1\n',
    '.env.development': 'EXPO_PUBLIC_MODE=development\n',
    '.env.production': 'EXPO_PUBLIC_MODE=production\n',
  });
  assert.deepEqual(publicEnv(app, true, {}), { NODE_ENV: 'development', EXPO_PUBLIC_MODE: 'development', EXPO_PUBLIC_ONLY_BASE: '1' });
  assert.equal(publicEnv(app, false, { EXPO_PUBLIC_MODE: 'shell' }).EXPO_PUBLIC_MODE, 'shell');
});

test("the page's policy: the default, a developer build's, and an app's changes", () => {
  const release = composePolicy().text;
  assert.match(release, /img-src 'self' data: blob: https:;/);
  assert.match(release, /script-src 'self' 'wasm-unsafe-eval';/);
  assert.doesNotMatch(release, /'unsafe-eval'/);
  for (const directive of ['img-src', 'font-src', 'media-src', 'connect-src']) {
    assert.doesNotMatch(new RegExp(`${directive}[^;]*`).exec(release)[0], / (http|ws):/, `no cleartext in ${directive}`);
  }
  assert.match(composePolicy({ dev: true }).text, /connect-src 'self' https: wss: http: ws:;/);
  const changed = composePolicy({ overrides: { 'img-src': ["'self'", 'https://images.example.com'], 'media-src': null } });
  assert.match(changed.text, /img-src 'self' https:\/\/images\.example\.com;/);
  assert.doesNotMatch(changed.text, /media-src/);
  assert.equal(composePolicy({ overrides: { 'script-src': "'self' 'unsafe-eval'" } }).warnings.length, 1);
  for (const bad of [{ 'img-src': 'a; script-src *' }, { 'img-src': ['a\nb'] }, { 'bad directive': [] }, ['img-src']]) {
    assert.throws(() => composePolicy({ overrides: bad }), /must be|not a directive/, JSON.stringify(bad));
  }

  const app = writeTree(path.join(root, 'policy-app'), {
    'package.json': { name: 'policy-app' },
    'app.json': { expo: { name: 'x' }, tavrone: { contentSecurityPolicy: { 'img-src': "'self' https://cdn.example.com" } } },
    'index.js': 'globalThis.result = 1;',
  });
  const built = build(app);
  assert.equal(built.status, 0, built.stderr);
  assert.match(readFileSync(path.join(path.dirname(built.outfile), 'content-security-policy'), 'utf8'), /img-src 'self' https:\/\/cdn\.example\.com;/);
});

test('the depfile lists the sources, the packages read and the lockfiles; a release map lies beside the bundle', () => {
  const app = writeTree(path.join(root, 'dep-app'), {
    'package.json': { name: 'dep-app' },
    'package-lock.json': '{}',
    'node_modules/.package-lock.json': '{}',
    'node_modules/dep/package.json': { name: 'dep', main: 'main.js' },
    'node_modules/dep/main.js': 'module.exports = 1;',
    'index.js': "globalThis.result = require('dep');",
  });
  const depfile = path.join(root, 'dep-app.d');
  const built = build(app, '--depfile', depfile);
  assert.equal(built.status, 0, built.stderr);
  const deps = readFileSync(depfile, 'utf8');
  for (const file of ['index.js', 'package.json', 'package-lock.json', 'node_modules/.package-lock.json', 'node_modules/dep/main.js']) {
    assert.ok(deps.includes(path.join(app, file)), `${file} in ${deps}`);
  }
  const { sources } = JSON.parse(readFileSync(`${built.outfile}.map`, 'utf8'));
  assert.ok(sources.includes('index.js') && sources.includes('node_modules/dep/main.js'), `the app's own names: ${sources}`);
  new vm.Script(readFileSync(built.outfile, 'utf8'));
});

test("an app's metro.config.js: the asset and source types and package folders it adds are taken, what it runs itself is named", () => {
  const cases = [
    {
      name: 'object',
      config: `module.exports = {
        resolver: { assetExts: ['png', 'db'], sourceExts: ['js', 'jsx', 'json', 'ts', 'tsx', 'cjs', 'mjs', 'jsc'], extraNodeModules: { shared: require('path').join(__dirname, '../metro-shared') } },
      };`,
      warnings: [],
    },
    {
      // Metro calls a function with its defaults; a promise is awaited.
      name: 'function',
      config: `module.exports = async (defaults) => ({
        ...defaults,
        resolver: { assetExts: ['db'], sourceExts: ['jsc'], extraNodeModules: { shared: '../metro-shared' }, resolveRequest: () => null },
        transformer: { babelTransformerPath: require.resolve('./transformer.js') },
      });`,
      warnings: [/transformer\.babelTransformerPath .* is not run/, /resolver\.resolveRequest is not called/],
    },
  ];
  writeTree(path.join(root, 'metro-shared'), { 'greet.js': "exports.greet = 'hello from shared';" });
  for (const { name, config, warnings } of cases) {
    const app = writeTree(path.join(root, `metro-${name}`), {
      'package.json': { name: `metro-${name}`, main: 'index.js' },
      'metro.config.js': config,
      'transformer.js': 'module.exports = {};',
      'index.js': [
        "const data = require('./seed.db');",
        "const extra = require('./extra');",
        "const { greet } = require('shared/greet');",
        "const registry = require('react-native/Libraries/Image/AssetRegistry');",
        'globalThis.result = { asset: registry.getAssetByID(data), extra, greet };',
      ].join('\n'),
      'extra.jsc': 'module.exports = "a source type of its own";',
      'seed.db': 'SQLite format 3',
    });
    const { status, stderr, outfile } = build(app);
    assert.equal(status, 0, `${name}: ${stderr}`);
    const result = run(outfile);
    assert.equal(result.asset.type, 'db', name);
    assert.equal(readFileSync(path.join(path.dirname(outfile), result.asset.httpServerLocation, 'seed.db'), 'utf8'), 'SQLite format 3');
    assert.equal(result.extra, 'a source type of its own', name);
    assert.equal(result.greet, 'hello from shared', name);
    for (const warning of warnings) assert.match(stderr, warning, name);
    if (warnings.length === 0) assert.doesNotMatch(stderr, /metro\.config/, name);
  }
  // A configuration that does not load stops the build, naming the file.
  const broken = writeTree(path.join(root, 'metro-broken'), {
    'package.json': { name: 'metro-broken', main: 'index.js' },
    'metro.config.js': "throw new Error('no such preset');",
    'index.js': 'globalThis.result = {};',
  });
  const { status, stderr } = build(broken);
  assert.notEqual(status, 0);
  assert.match(stderr, /metro\.config\.js does not load: no such preset/);
});
