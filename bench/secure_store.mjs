#!/usr/bin/env node
// What expo-secure-store costs on top of the shell's store: setItem and
// getItem of a short value in the real window, through TavStore directly,
// through the package's promise functions (setItemAsync, getItemAsync) and
// through its synchronous ones (setItem, getItem), each round in turn.
// Prints the median per call of ROUNDS batches and each path's ratio to
// TavStore's.
//
// The package comes from the real-app suite's install of the documentation
// examples (build/real-apps/examples, made by `ctest -R real_apps`); the
// bench app is put beside them so that it finds it.
//
// Usage: node bench/secure_store.mjs [build]   ROUNDS=15 by default
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ShellSession } from '../tests/support/shell_session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.argv[2] ?? path.join(here, '..', 'build'));
const rounds = Number(process.env.ROUNDS ?? 15);
const batch = 20;
const examples = path.join(buildDir, 'real-apps', 'examples');
if (!existsSync(path.join(examples, 'node_modules', 'expo-secure-store'))) {
  console.error(`${examples} has no expo-secure-store: run the real-app suite once first (ctest -R real_apps)`);
  process.exit(1);
}

const app = path.join(examples, '.bench-secure-store');
rmSync(app, { recursive: true, force: true });
mkdirSync(app);
writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'bench-secure-store', main: 'index.js' }));
writeFileSync(path.join(app, 'index.js'), `
import { AppRegistry, NativeModules, Text } from 'react-native';
import * as SecureStore from 'expo-secure-store';
const store = NativeModules.TavStore;
const value = 'session-token-0123456789abcdef';
const median = (times) => [...times].sort((a, b) => a - b)[times.length >> 1];
const paths = {
  direct: { set: (i) => store.setItem('bench_' + (i % 8), value), get: (i) => store.getItem('bench_' + (i % 8)) },
  async: { set: (i) => SecureStore.setItemAsync('bench_' + (i % 8), value), get: (i) => SecureStore.getItemAsync('bench_' + (i % 8)) },
  sync: { set: (i) => SecureStore.setItem('bench_' + (i % 8), value), get: (i) => SecureStore.getItem('bench_' + (i % 8)) },
};
(async () => {
  const times = {};
  for (const name of Object.keys(paths)) times[name] = { set: [], get: [] };
  // The page's clock counts whole milliseconds: calls are timed in batches
  // of ${batch}, the paths taking turns batch by batch.
  for (let round = 0; round < ${rounds} + 2; round++) {
    for (const [name, calls] of Object.entries(paths)) {
      for (const kind of ['set', 'get']) {
        const start = performance.now();
        for (let i = 0; i < ${batch}; i++) await calls[kind](i);
        if (round >= 2) times[name][kind].push((performance.now() - start) / ${batch});
      }
    }
  }
  for (const [name, kinds] of Object.entries(times)) {
    console.log('bench:' + name + ' ' + median(kinds.set) + ' ' + median(kinds.get));
  }
  console.log('bench:done');
})().catch((error) => console.log('bench:failed ' + error.message));
AppRegistry.registerComponent('tavrone', () => () => <Text>bench</Text>);
`);

const session = await ShellSession.start(buildDir, 'secure-store-bench');
try {
  const built = spawnSync(process.execPath, [path.join(here, '..', 'js', 'build.mjs'), '--app', app, '--outfile', session.bundleFile], { encoding: 'utf8' });
  if (built.status !== 0) throw new Error(built.stderr);
  const desktop = session.makeDesktop('bench');
  const running = session.launch([], desktop.env);
  await running.waitFor(/^bench:(done|failed)/, { timeout: 600_000 });
  await running.stop();
  const failed = running.lines.find((line) => line.startsWith('bench:failed'));
  if (failed) throw new Error(failed);
  const figures = {};
  for (const line of running.lines) {
    const match = /^bench:(\w+) ([\d.]+) ([\d.]+)$/.exec(line);
    if (match) figures[match[1]] = { set: Number(match[2]), get: Number(match[3]) };
  }
  const ms = (value) => `${value.toFixed(3)} ms`;
  console.log(`per call, median of ${rounds} batches of ${batch} calls, a ${'session-token-0123456789abcdef'.length}-character value, in the window`);
  for (const [name, label] of [['direct', 'TavStore'], ['async', 'expo-secure-store async'], ['sync', 'expo-secure-store sync']]) {
    const { set, get } = figures[name];
    const ratio = name === 'direct' ? '' : `  (${(set / figures.direct.set).toFixed(2)}x, ${(get / figures.direct.get).toFixed(2)}x TavStore)`;
    console.log(`${label.padEnd(26)} setItem ${ms(set)}  getItem ${ms(get)}${ratio}`);
  }
} finally {
  session.end();
  rmSync(app, { recursive: true, force: true });
}
