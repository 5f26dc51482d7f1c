// The toolchain on a small app made here: a Flow package, a `.web` variant,
// an image with a @2x variant, a font, the assets registry, __DEV__ and
// global. The bundle is run in a fresh context and reports what it saw.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import vm from 'node:vm';
import * as esbuild from 'esbuild';
import { assetParts, assetVariants, buildOptions, fontNames, imageSize, looksLikeFlow, stripFlow } from '../build.mjs';

const root = mkdtempSync(path.join(tmpdir(), 'tavrone-build-'));
after(() => rmSync(root, { recursive: true, force: true }));

function write(file, text) {
  mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
  writeFileSync(path.join(root, file), text);
}

// A 3x2 PNG header is all the registry reads.
function png(width, height) {
  const bytes = Buffer.alloc(33);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(bytes);
  bytes.writeUInt32BE(13, 8);
  bytes.write('IHDR', 12);
  bytes.writeUInt32BE(width, 16);
  bytes.writeUInt32BE(height, 20);
  return bytes;
}

async function bundleAndRun(dev) {
  const outfile = path.join(root, dev ? 'dev' : 'release', 'Bundle', 'index.windows.bundle');
  await esbuild.build({ ...buildOptions({ entry: path.join(root, 'app', 'index.js'), outfile, dev }), logLevel: 'silent' });
  const context = { console };
  context.globalThis = context;
  vm.runInNewContext(readFileSync(outfile, 'utf8'), context);
  // Plain data: the bundle's objects belong to the other context.
  return { result: JSON.parse(JSON.stringify(context.result)), outfile };
}

test('an app and a Flow package bundle the way React Native libraries expect', async () => {
  write('app/node_modules/flow-lib/package.json', JSON.stringify({ name: 'flow-lib', main: 'index.js' }));
  write(
    'app/node_modules/flow-lib/index.js',
    '/**\n * @flow strict\n */\nimport type { Node } from "react";\nexport function add(a: number, b: ?number): number { return a + (b ?? 0); }\n',
  );
  write('app/platform.js', 'export default "native";\n');
  write('app/platform.web.js', 'export default "web";\n');
  writeFileSync(path.join(root, 'app', 'logo.png'), png(3, 2));
  writeFileSync(path.join(root, 'app', 'logo@2x.png'), png(6, 4));
  write(
    'app/index.js',
    [
      "import { add } from 'flow-lib';",
      "import platform from './platform';",
      "import logo from './logo.png';",
      "import { getAssetByID } from '@react-native/assets-registry/registry';",
      "import resolveAssetSource from 'react-native/Libraries/Image/resolveAssetSource';",
      'const element = <b>jsx in a .js file</b>;',
      'globalThis.result = { sum: add(2, 3), platform, logo, asset: getAssetByID(logo),',
      '  source: resolveAssetSource(logo), dev: __DEV__, global: global === globalThis,',
      '  env: process.env.NODE_ENV, jsx: element.type };',
    ].join('\n'),
  );

  const release = await bundleAndRun(false);
  const { result } = release;
  assert.equal(result.sum, 5);
  assert.equal(result.platform, 'web');
  assert.equal(result.jsx, 'b');
  assert.equal(result.dev, false);
  assert.equal(result.global, true);
  assert.equal(result.env, 'production');
  assert.equal(typeof result.logo, 'number');
  assert.deepEqual(
    { name: result.asset.name, type: result.asset.type, scales: result.asset.scales, width: result.asset.width, height: result.asset.height },
    { name: 'logo', type: 'png', scales: [1, 2], width: 3, height: 2 },
  );
  assert.match(result.source.uri, /^assets\/[0-9a-f]{16}\/logo\.png$/);
  const folder = path.join(path.dirname(release.outfile), path.dirname(result.source.uri));
  assert.ok(existsSync(path.join(folder, 'logo.png')) && existsSync(path.join(folder, 'logo@2x.png')));

  const dev = await bundleAndRun(true);
  assert.equal(dev.result.dev, true);
  assert.equal(dev.result.env, 'development');
});

test('a deep import of React Native that has no equivalent fails the build by name', async () => {
  write('deep/index.js', "import x from 'react-native/Libraries/Blob/BlobManager';\nconsole.log(x);\n");
  await assert.rejects(
    esbuild.build({
      ...buildOptions({ entry: path.join(root, 'deep', 'index.js'), outfile: path.join(root, 'deep', 'out.js'), dev: false }),
      logLevel: 'silent',
    }),
    (error) => error.errors.some((e) => e.text.includes('react-native/Libraries/Blob/BlobManager')),
  );
});

test('Flow is recognised by its pragma or type imports and stripped', () => {
  const cases = [
    { source: '// @flow\nconst a: number = 1;', flow: true },
    { source: '/* @flow strict-local */\nconst a = 1;', flow: true },
    { source: "import type { A } from './a';\nexport default 1;", flow: true },
    { source: 'export type A = string;', flow: true },
    { source: 'const flow = "@flow is mentioned in a string far below";'.padStart(3000), flow: false },
    { source: 'const a = 1;', flow: false },
  ];
  for (const { source, flow } of cases) assert.equal(looksLikeFlow(source), flow, source.trim().slice(0, 40));
  const stripped = stripFlow("// @flow\nimport type { T } from './t';\nfunction f(a: number): string { return String(a); }");
  assert.doesNotMatch(stripped, /: number|: string|import type/);
  assert.equal(new Function(`${stripped}; return f(7);`)(), '7');
});

test('asset names, scales and sizes', () => {
  assert.deepEqual(assetParts('/a/icon@3x.PNG'), { name: 'icon', scale: 3, type: 'png' });
  assert.deepEqual(assetParts('/a/font.ttf'), { name: 'font', scale: 1, type: 'ttf' });
  const present = new Set(['/a/icon.png', '/a/icon@3x.png']);
  assert.deepEqual(assetVariants('/a/icon@3x.png', (file) => present.has(file)), [
    { scale: 1, file: '/a/icon.png' },
    { scale: 3, file: '/a/icon@3x.png' },
  ]);
  assert.deepEqual(assetVariants('/a/only@2x.png', () => false), [{ scale: 2, file: '/a/only@2x.png' }]);
  assert.deepEqual(imageSize(png(640, 480), 'png'), { width: 640, height: 480 });
  assert.deepEqual(imageSize(Buffer.from('GIF89a\x10\x00\x20\x00', 'latin1'), 'gif'), { width: 16, height: 32 });
  assert.deepEqual(imageSize(Buffer.alloc(4), 'webp'), {});
});

// A font file of one `name` table: the PostScript name in UTF-16 (Windows
// platform), the family in Latin-1 (Mac platform), and a name of another kind.
function fontWithNames(entries) {
  const strings = entries.map(({ platform, text }) =>
    platform === 3 ? Buffer.from(text, 'utf16le').swap16() : Buffer.from(text, 'latin1'));
  const table = Buffer.alloc(6 + entries.length * 12);
  table.writeUInt16BE(entries.length, 2);
  table.writeUInt16BE(table.length, 4);
  let offset = 0;
  entries.forEach(({ platform, id }, i) => {
    table.writeUInt16BE(platform, 6 + i * 12);
    table.writeUInt16BE(id, 6 + i * 12 + 6);
    table.writeUInt16BE(strings[i].length, 6 + i * 12 + 8);
    table.writeUInt16BE(offset, 6 + i * 12 + 10);
    offset += strings[i].length;
  });
  const header = Buffer.alloc(12 + 16);
  header.writeUInt16BE(1, 4);
  header.write('name', 12, 'latin1');
  header.writeUInt32BE(header.length, 20);
  return Buffer.concat([header, table, ...strings]);
}

test('a font is known by the names it gives itself, as icon sets refer to it', () => {
  const font = fontWithNames([
    { platform: 3, id: 6, text: 'IconSet-Solid' },
    { platform: 1, id: 1, text: 'Icon Set' },
    { platform: 3, id: 5, text: 'Version 1.0' },
  ]);
  assert.deepEqual(fontNames(font), ['IconSet-Solid', 'Icon Set']);
  assert.deepEqual(fontNames(Buffer.from('not a font')), []);
  assert.deepEqual(fontNames(font.subarray(0, 40)), []);
});
