#!/usr/bin/env node
// The developer's loop of `make dev`: the time from saving a source file of
// the app to the change on the window, through the same steps (esbuild's
// watcher rebuilds the bundle, the developer build's window takes it). A
// small app is made in a temporary folder, its component in a module of its
// own as the templates have it; each round rewrites a text and waits until
// the page shows it (read by the real-app suite's probe, which looks every
// 100 ms, so a figure may be up to 100 ms late). Two series: saves of the
// component's module, which Fast Refresh applies in place, and saves of the
// entry module, which reload the page. Prints the median and the spread of
// each over ROUNDS (default 7).
//
// Usage: node bench/dev_reload.mjs [build-dev]   (make dev builds it)
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ShellSession, sleep } from '../tests/support/shell_session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.argv[2] ?? path.join(here, '..', 'build-dev'));
const rounds = Number(process.env.ROUNDS ?? 7);

const app = mkdtempSync(path.join(tmpdir(), 'tavrone-dev-reload-'));
const screen = (word) => `import { useState } from 'react';
import { Button, Text, View } from 'react-native';
export default function App() {
  const [count, setCount] = useState(0);
  return (
    <View style={{ padding: 24 }}>
      <Text>${word}</Text>
      <Button title={'pressed ' + count} onPress={() => setCount(count + 1)} />
    </View>
  );
}
`;
const entry = (word) => `import { AppRegistry } from 'react-native';
import App from './App';
globalThis.entryWord = '${word}';
AppRegistry.registerComponent('tavrone', () => App);
`;
writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'dev-reload', main: 'index.jsx' }));
writeFileSync(path.join(app, 'index.jsx'), entry('round-0'));
writeFileSync(path.join(app, 'App.jsx'), screen('round-0'));

const session = await ShellSession.start(buildDir, 'dev-reload');
const watcher = spawn(process.execPath, [
  path.join(here, '..', 'js', 'build.mjs'), '--watch', '--app', app, '--outfile', session.bundleFile,
  '--inject', path.join(here, '..', 'tests', 'real_apps', 'probe.js'),
], { stdio: ['ignore', 'pipe', 'inherit'] });
const rebuilt = [];
watcher.stdout.on('data', (chunk) => {
  for (const line of chunk.toString().split('\n')) if (/rebuilt/.test(line)) rebuilt.push(Date.now());
});
while (rebuilt.length === 0) await sleep(50);

const desktop = session.makeDesktop('dev');
const running = session.launch([], desktop.env);
const series = { 'Fast Refresh': { times: [], builds: [] }, reload: { times: [], builds: [] } };
try {
  await running.waitFor(/^e2e: text .*round-0/);
  let round = 0;
  for (const [name, { times, builds }] of Object.entries(series)) {
    for (let i = 1; i <= rounds; i++) {
      round += 1;
      await sleep(1000);
      const from = running.mark();
      const builtBefore = rebuilt.length;
      const saved = Date.now();
      // A reload shows the text the component module had; the entry's edit
      // is what makes it one.
      if (name === 'reload') writeFileSync(path.join(app, 'index.jsx'), entry(`round-${round}`));
      else writeFileSync(path.join(app, 'App.jsx'), screen(`round-${round}`));
      if (name === 'reload') {
        await running.waitFor(/^Reloading: |The bundle changed: reloading/, { from });
        await running.waitFor(/^e2e: text .*round-/, { from: running.mark() });
      } else {
        await running.waitFor(new RegExp(`^e2e: text .*round-${round}`), { from });
      }
      times.push(Date.now() - saved);
      if (rebuilt.length > builtBefore) builds.push(rebuilt[builtBefore] - saved);
    }
  }
} finally {
  await running.stop();
  watcher.kill();
  session.end();
  rmSync(app, { recursive: true, force: true });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
for (const [name, { times, builds }] of Object.entries(series)) {
  console.log(`${name}, save to screen: median ${median(times)} ms (min ${Math.min(...times)}, max ${Math.max(...times)}) over ${times.length} saves`);
  if (builds.length) console.log(`  of which the rebuild: median ${median(builds)} ms`);
}
