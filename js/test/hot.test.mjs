// make dev's bundle, without a window: an app built as the watcher builds
// it, evaluated in a context of its own, then a newer bundle evaluated in
// the same context as the window does after a save. What each module ran,
// and whether the page would reload, is what the app's modules report.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import vm from 'node:vm';
import { writeTree } from './app_tree.mjs';
import * as esbuild from 'esbuild';
import { buildOptions, loadApp } from '../build.mjs';
import { withEpoch } from '../toolchain/hot.mjs';

const root = mkdtempSync(path.join(tmpdir(), 'tavrone-hot-'));
after(() => rmSync(root, { recursive: true, force: true }));

// A watcher of the app: each `next()` is the bundle of its files as they are.
async function watch(dir) {
  const app = loadApp(dir, { dev: true });
  const hotState = { epoch: null };
  const context = await esbuild.context(buildOptions({ app, outfile: path.join(root, 'out', 'bundle.js'), dev: true, hotState }));
  return {
    async next() {
      const result = await context.rebuild();
      return withEpoch(result.outputFiles.find((file) => file.path.endsWith('bundle.js')).contents, hotState.epoch).toString();
    },
    dispose: () => context.dispose(),
  };
}

function page() {
  const context = { ran: [], reloads: [], console: { log() {}, warn() {}, error() {} } };
  context.globalThis = context;
  context.location = { reload: () => context.reloads.push(true) };
  vm.createContext(context);
  return {
    context,
    evaluate(bundle) {
      context.ran = [];
      vm.runInContext(bundle, context);
      return { ran: [...context.ran], reloaded: context.reloads.splice(0).length > 0 };
    },
  };
}

test('make dev: each module runs once per bundle; a save runs the changed module and its importers up to a component module', async () => {
  // A cycle (a <-> b), a default export through a "type": "module"
  // package, a module of values under a component, and an entry.
  const dir = writeTree(path.join(root, 'app'), {
    'package.json': { name: 'hot-app', type: 'module', main: 'index.js' },
    'index.js': "import Screen from './Screen';\nimport { a } from './a';\nglobalThis.ran.push('index');\nglobalThis.seen = { a, screen: typeof Screen };\n",
    'a.js': "import { b } from './b';\nglobalThis.ran.push('a');\nexport const a = 'a' + b;\nexport function fromA() { return 'A'; }\n",
    'b.js': "import { fromA } from './a';\nglobalThis.ran.push('b');\nexport const b = 'b';\nglobalThis.cycle = typeof fromA;\n",
    'words.js': "globalThis.ran.push('words');\nexport const word = 'one';\n",
    'Screen.jsx': "import { word } from './words';\nglobalThis.ran.push('Screen');\nexport default function Screen() { return word; }\n",
  });
  const watcher = await watch(dir);
  try {
    const window = page();
    const first = window.evaluate(await watcher.next());
    assert.deepEqual(first.ran.sort(), ['Screen', 'a', 'b', 'index', 'words']);
    assert.deepEqual({ ...window.context.seen }, { a: 'ab', screen: 'function' });
    assert.equal(window.context.cycle, 'function');

    // Nothing changed: nothing runs again.
    assert.deepEqual(window.evaluate(await watcher.next()), { ran: [], reloaded: false });

    // A component module: only it runs.
    writeFileSync(path.join(dir, 'Screen.jsx'), "import { word } from './words';\nglobalThis.ran.push('Screen');\nexport default function Screen() { return word + '!'; }\n");
    assert.deepEqual(window.evaluate(await watcher.next()), { ran: ['Screen'], reloaded: false });

    // A module of values: it and the component above it.
    writeFileSync(path.join(dir, 'words.js'), "globalThis.ran.push('words');\nexport const word = 'two';\n");
    const values = window.evaluate(await watcher.next());
    assert.deepEqual(values.ran.sort(), ['Screen', 'words']);
    assert.equal(values.reloaded, false);

    // A package the page has not loaded (its copy in the new bundle would be
    // a second one): a reload.
    writeFileSync(path.join(dir, 'Screen.jsx'), "import { version } from 'react';\nimport { word } from './words';\nglobalThis.ran.push('Screen');\nexport default function Screen() { return word + version; }\n");
    assert.equal(window.evaluate(await watcher.next()).reloaded, true);

    // A module with no component above it before the entry: a reload.
    writeFileSync(path.join(dir, 'b.js'), "import { fromA } from './a';\nglobalThis.ran.push('b');\nexport const b = 'B';\n");
    assert.deepEqual(window.evaluate(await watcher.next()), { ran: [], reloaded: true });
  } finally {
    await watcher.dispose();
  }
});
