import assert from 'node:assert/strict';
import { test } from 'node:test';
import { installFakeHost } from './fake_host.js';

// Just enough of a page for the root lookup: elements by id.
function fakePage(ids) {
  const style = () => ({});
  const doc = {
    documentElement: { style: style() },
    body: { style: style() },
    elements: new Map(),
    getElementById(id) {
      return this.elements.get(id) ?? null;
    },
  };
  for (const id of ids) doc.elements.set(id, { nodeType: 1, id, ownerDocument: doc, style: style() });
  return doc;
}

const host = installFakeHost();
const native = await import('../index.js');
const { componentToRun, createCallableAppRegistry, resolveRootTag } = await import('../app_registry.js');
const { AppRegistry } = native;

test('AppRegistry is registered as a callable module and starts what registerComponent registered', (t) => {
  const page = fakePage(['root']);
  globalThis.document = page;
  t.after(() => delete globalThis.document);
  const runs = [];
  t.mock.method(AppRegistry, 'runApplication', (key, params) => {
    runs.push({ key, params });
    return 'started';
  });
  AppRegistry.registerComponent('tavrone', () => () => null);
  assert.ok(AppRegistry.getAppKeys().includes('tavrone'));

  const callable = host.callable('AppRegistry');
  const result = callable.runApplication('tavrone', { rootTag: 1, initialProps: { answer: 42 } });

  assert.equal(result, 'started');
  assert.equal(runs.length, 1);
  assert.equal(runs[0].key, 'tavrone');
  assert.equal(runs[0].params.rootTag, page.getElementById('root'));
  assert.deepEqual(runs[0].params.initialProps, { answer: 42 });
  // The root fills the window, as a native root view does.
  assert.equal(runs[0].params.rootTag.style.height, '100%');
  assert.equal(page.body.style.margin, '0');
});

test('rootTag may be the element, its id, or anything else meaning #root', () => {
  const page = fakePage(['root', 'other', '7']);
  const other = page.getElementById('other');
  const root = page.getElementById('root');
  const cases = [
    { rootTag: other, expected: other },
    { rootTag: 'other', expected: other },
    { rootTag: '#other', expected: other },
    { rootTag: 7, expected: page.getElementById('7') },
    { rootTag: 'missing', expected: root },
    { rootTag: 1, expected: root },
    { rootTag: '', expected: root },
    { rootTag: undefined, expected: root },
    { rootTag: null, expected: root },
    { rootTag: {}, expected: root },
  ];
  for (const { rootTag, expected } of cases) {
    assert.equal(resolveRootTag(rootTag, page), expected, `rootTag ${String(rootTag)}`);
  }
});

test('a page without the root element is a clear error, not a silent blank window', () => {
  const page = fakePage([]);
  assert.throws(() => resolveRootTag(1, page), /no element for rootTag 1 and no #root/);
  const registry = { runApplication: () => assert.fail('must not run') };
  assert.throws(() => createCallableAppRegistry(registry, page).runApplication('tavrone', {}), /no #root/);
});

test('parameters without initialProps still hand the component an object', () => {
  const page = fakePage(['root']);
  const runs = [];
  const registry = { runApplication: (key, params) => runs.push(params), getAppKeys: () => ['tavrone'] };
  createCallableAppRegistry(registry, page).runApplication('tavrone', { rootTag: 'root' });
  createCallableAppRegistry(registry, page).runApplication('tavrone');
  assert.deepEqual(
    runs.map((params) => params.initialProps),
    [{}, {}],
  );
});

test('the component that runs: the named one, else the only one; none or several is an error naming them', () => {
  const cases = [
    { registered: ['tavrone'], runs: 'tavrone' },
    { registered: ['main', 'tavrone'], runs: 'tavrone' },
    { registered: ['main'], runs: 'main' },
    { registered: ['HelloWorld'], runs: 'HelloWorld' },
    { registered: [], error: /registered no component: register it with AppRegistry.registerComponent\('tavrone'/ },
    { registered: ['main', 'other'], error: /registered 2 components \('main', 'other'\) and none is 'tavrone'/ },
  ];
  for (const { registered, runs, error } of cases) {
    if (error) assert.throws(() => componentToRun('tavrone', registered), error, registered.join());
    else assert.equal(componentToRun('tavrone', registered), runs, registered.join());
  }
});

test('a root the app already rendered into (Expo starts itself on the web) is left alone', () => {
  const page = fakePage(['root']);
  page.getElementById('root')['__reactContainer$abc'] = {};
  const runs = [];
  const registry = { runApplication: (key) => runs.push(key), getAppKeys: () => ['main'] };
  assert.equal(createCallableAppRegistry(registry, page).runApplication('tavrone', { rootTag: 'root' }), undefined);
  assert.deepEqual(runs, []);
});
