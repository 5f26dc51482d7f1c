// Apps this project did not write, run unchanged: the published Expo and
// React Native templates (templates/, as published, with the lockfile npm
// made for them) and the documentation examples of popular libraries
// (examples/, an npm workspace). Each is installed with `npm ci` from its
// lockfile into its own folder under REAL_APPS_DIR (once: a later run with
// the same lockfile keeps it), bundled from that folder with the shell's
// toolchain and run in the real window. A probe bundled in front of the app
// (probe.js) prints what the window shows; xdotool presses what a user
// would. A screenshot of each is left in SCREENSHOT_DIR.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { itemName } from '../../js/native/packages/item_names.js';
import { kWait, ShellSession, sleep } from '../support/shell_session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const jsDir = path.join(here, '..', '..', 'js');
const buildDir = process.env.TAVRONE_BUILD_DIR ?? path.join(here, '..', '..', 'build');
const appsDir = process.env.REAL_APPS_DIR ?? path.join(buildDir, 'real-apps');
const screenshotDir = process.env.SCREENSHOT_DIR ?? path.join(buildDir, 'tests', 'real_apps', 'screenshots');
const kFailure = /Uncaught|Unhandled promise|could not start|Cannot load the script bundle/;

let session;
before(async () => {
  session = await ShellSession.start(buildDir, 'real-apps');
});
after(() => session?.end());

// The folder's own files, fresh; node_modules made again only when the
// lockfile changed since the last install there.
function install(source, target) {
  mkdirSync(target, { recursive: true });
  for (const name of readdirSync(target)) {
    if (name !== 'node_modules') rmSync(path.join(target, name), { recursive: true, force: true });
  }
  cpSync(source, target, { recursive: true, filter: (file) => !file.split(path.sep).includes('node_modules') });
  const lock = readFileSync(path.join(target, 'package-lock.json'));
  const stamp = path.join(target, 'node_modules', '.tavrone-installed-lock');
  if (existsSync(stamp) && readFileSync(stamp).equals(lock)) return;
  const result = spawnSync('npm', ['ci', '--no-audit', '--no-fund', '--prefer-offline', '--loglevel=error'], {
    cwd: target,
    encoding: 'utf8',
    timeout: 15 * 60_000,
  });
  assert.equal(result.status, 0, `npm ci in ${target} failed:\n${result.stderr}`);
  writeFileSync(stamp, lock);
}

function installed(kind, name) {
  const source = path.join(here, kind);
  if (kind === 'examples') {
    install(source, path.join(appsDir, 'examples'));
    return path.join(appsDir, 'examples', name);
  }
  install(path.join(source, name), path.join(appsDir, name));
  return path.join(appsDir, name);
}

function bundle(app, env = {}) {
  session.clearBundle();
  const result = spawnSync(process.execPath, [
    path.join(jsDir, 'build.mjs'), '--app', app, '--outfile', session.bundleFile,
    '--inject', path.join(here, 'probe.js'),
  ], { encoding: 'utf8', env: { ...process.env, ...env } });
  assert.equal(result.status, 0, `bundling ${app} failed:\n${result.stderr}`);
}

// The probe's latest report of a kind, parsed.
function latest(running, kind, from = 0) {
  const prefix = `e2e: ${kind} `;
  const line = running.lines.slice(from).findLast((l) => l.startsWith(prefix));
  return line == null ? null : JSON.parse(line.slice(prefix.length));
}

async function waitForText(running, pattern, from = 0, timeout = undefined) {
  const line = await running.waitFor(new RegExp(`^e2e: text .*${pattern.source}`, pattern.flags), { from, timeout });
  return JSON.parse(line.slice('e2e: text '.length));
}

// What a target says in words: icons (private-use glyphs, symbols) left
// out, in any letter case (buttons may be shown in capitals).
const words = (text) => text.replace(/[^\p{L}\p{N}\s!?.,'’-]/gu, '').replace(/\s+/g, ' ').trim().toLowerCase();

// Presses what shows `text` (or begins with it), where the probe last saw it,
// on the display of `shell`.
async function press(running, text, shell = session) {
  for (let i = 0; i < 100; i++) {
    // A card's title is the start of what it says.
    const target = (latest(running, 'targets') ?? []).find((t) => `${words(t.text)} `.startsWith(`${words(text)} `));
    if (target) {
      shell.x('mousemove', '--sync', String(target.x), String(target.y));
      shell.x('click', '1');
      return;
    }
    await sleep(100);
  }
  throw new Error(`nothing to press shows "${text}"; the probe saw: ${JSON.stringify(latest(running, 'targets'))}`);
}

// Presses `text` until the window shows `pattern`, as a user presses again
// when the first press came while the screen was still settling (a target
// that moved after the probe saw it).
async function pressFor(running, text, pattern, shell = session) {
  for (let attempt = 1; ; attempt++) {
    const from = running.mark();
    await press(running, text, shell);
    try {
      return await waitForText(running, pattern, from, attempt < 3 ? 5000 : undefined);
    } catch (error) {
      if (attempt >= 3) throw error;
    }
  }
}

function assertNoFailure(running) {
  const failures = running.lines.filter((line) => kFailure.test(line));
  assert.deepEqual(failures, [], running.lines.join('\n'));
}

// One run of the app on its desktop: shown, interacted with, screenshot,
// ended with 0.
async function runOnce({ name, shows, interact, args = [] }, desktop, shot) {
  const running = session.launch(args, desktop.env);
  let failure = null;
  try {
    await waitForText(running, shows);
    if (interact) await interact(running, desktop);
    await sleep(1000);
    session.screenshot(path.join(screenshotDir, `${shot}.png`));
    assertNoFailure(running);
  } catch (error) {
    failure = error;
  }
  const { code } = await running.stop();
  if (failure) throw failure;
  assert.equal(code, 0, `${name} ended with ${code}:\n${running.lines.join('\n')}`);
}

// An app with `restart` is started again on the same desktop, as a user
// starts it the next day, and shows what restart says.
async function runApp({ name, app, env, restart, ...run }) {
  bundle(app, env);
  const desktop = session.makeDesktop(name);
  await runOnce({ name, ...run }, desktop, name);
  if (restart) await runOnce({ name, ...restart }, desktop, `${name}-restarted`);
}

const kTemplates = [
  { name: 'expo-blank', shows: /Open up App\.js to start working on your app!/ },
  { name: 'expo-blank-typescript', shows: /Open up App\.tsx to start working on your app!/ },
  {
    // expo-router's file routes (require.context), a tab to press.
    name: 'expo-tabs',
    shows: /Tab One.*app\/\(tabs\)\/index\.tsx/s,
    async interact(running) {
      await pressFor(running, 'Tab Two', /app\/\(tabs\)\/two\.tsx/);
    },
  },
  {
    // React Native's own template: registered under its app.json name, a
    // deep import of React Native's, a link that opens in the browser.
    name: 'community',
    shows: /Welcome to React Native/,
    async interact(running, desktop) {
      await press(running, 'Hello World');
      for (let i = 0; i < 100 && !desktop.opened().includes('https://'); i++) await sleep(100);
      assert.match(desktop.opened(), /^https:\/\/reactnative\.dev\//m);
    },
  },
];

for (const template of kTemplates) {
  test(`template ${template.name}: renders unchanged from its own folder`, async () => {
    await runApp({ ...template, app: installed('templates', template.name) });
  });
}

// The same first screen from `make dev`'s bundle, whose modules are kept
// apart for Fast Refresh.
async function runInDevelopment({ name, app, shows, devShows, args, env }) {
  await developing(app, name, async (running) => {
    await waitForText(running, devShows ?? shows);
    await sleep(500);
    assertNoFailure(running);
  }, { args, env });
}

// Distinct layouts the probe reported from `from` on: an animation shows
// several on its way.
function layoutsSince(running, from) {
  return new Set(running.lines.slice(from).filter((line) => line.startsWith('e2e: layout '))).size;
}

// The TanStack Query example fetches its list from here, on a free port
// (never a fixed one, which another run of the suite on this machine may
// hold), named to its bundle as Expo's documentation does, in
// EXPO_PUBLIC_API_URL; its app.json widens the page's policy to cleartext on
// the loopback address. Resolves with the server and the bundle's
// environment.
function serveTodos() {
  const server = http.createServer((request, response) => {
    response.writeHead(request.url === '/todos' ? 200 : 404, {
      'Content-Type': 'application/json',
      'Access-Control-Allow-Origin': '*',
    });
    response.end(JSON.stringify([{ id: 1, title: 'Water the plants' }, { id: 2, title: 'Call the plumber' }]));
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () =>
      resolve({ server, env: { EXPO_PUBLIC_API_URL: `http://127.0.0.1:${server.address().port}/todos` } }));
  });
}

// The page the WebView example shows: the Guide's inline page (a message
// two seconds in) with an answer to what the app posts, served on a free
// loopback port named to the bundle in EXPO_PUBLIC_WEBVIEW_URL.
const kGuidePage = `<html>
<head><title>Guide page</title></head>
<body>
  <h1>Served on the loopback address</h1>
  <script>
    setTimeout(function () {
      window.ReactNativeWebView.postMessage("Hello!")
    }, 2000)
    window.addEventListener('message', function (event) {
      window.ReactNativeWebView.postMessage('page got: ' + event.data)
    })
  </script>
</body>
</html>`;

function serveGuidePage() {
  const server = http.createServer((request, response) => {
    response.writeHead(request.url === '/' ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(request.url === '/' ? kGuidePage : '');
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () =>
      resolve({ server, env: { EXPO_PUBLIC_WEBVIEW_URL: `http://127.0.0.1:${server.address().port}/` } }));
  });
}

// The colour of one pixel of a screenshot, as ImageMagick names it.
function pixel(file, x, y) {
  return execFileSync('convert', [file, '-format', `%[pixel:p{${x},${y}}]`, 'info:']).toString().trim();
}

const kExamples = [
  {
    name: 'bottom-tabs',
    shows: /Home!/,
    async interact(running) {
      await pressFor(running, 'Settings', /Settings!/);
    },
  },
  {
    name: 'drawer',
    shows: /Home Screen/,
    async interact(running) {
      await pressFor(running, 'Go to Profile', /Profile Screen/);
    },
  },
  {
    // Reanimated's worklets (Babel plugin from babel-preset-expo): the box
    // grows over many frames.
    name: 'reanimated',
    shows: /Click me/i,
    async interact(running) {
      await sleep(500);
      const from = running.mark();
      await press(running, 'Click me');
      await sleep(1500);
      assert.ok(layoutsSince(running, from) >= 3, `the box moved through ${layoutsSince(running, from)} layouts`);
    },
  },
  { name: 'flash-list', shows: /First Item[\s\S]*Second Item/ },
  {
    name: 'react-hook-form',
    shows: /Submit/i,
    async interact(running) {
      await pressFor(running, 'Submit', /This is required\./);
    },
  },
  {
    name: 'react-i18next',
    shows: /Welcome to React and react-i18next/,
    async interact(running) {
      await pressFor(running, 'Français', /Bienvenue à React et react-i18next/);
    },
  },
  {
    name: 'react-native-modal',
    shows: /Show modal/i,
    async interact(running) {
      await pressFor(running, 'Show modal', /Hello!/);
    },
  },
  { name: 'bottom-sheet', shows: /Awesome/ },
  { name: 'tanstack-query', shows: /Water the plants[\s\S]*Call the plumber/, serve: serveTodos },
  {
    // react-native-webview's Guide: the page shows in the WebView, the
    // injectedJavaScript's message and the page's own arrive in onMessage,
    // the ref's postMessage reaches the page (which answers), and the ref's
    // injectJavaScript, three seconds after a render, turns the page blue.
    name: 'webview',
    serve: serveGuidePage,
    shows: /Messages: (?=.*\\"href\\":\\"http:\/\/127\.0\.0\.1:\d+\/\\")(?=.*Hello!)/,
    async interact(running) {
      await pressFor(running, 'Send a message', /page got: Hello from the app/);
      const shot = path.join(screenshotDir, 'webview-injected.png');
      let colour = '';
      for (let i = 0; i < 50 && colour !== 'srgb(0,0,255)'; i++) {
        await sleep(200);
        session.screenshot(shot);
        colour = pixel(shot, 300, 200);
      }
      assert.equal(colour, 'srgb(0,0,255)', `the WebView's page at (300, 200) is ${colour}`);
    },
  },
  {
    // expo-constants from app.json, expo-linking's start-up link, an icon
    // font loaded with expo-font.
    name: 'expo-modules',
    args: ['tavrone://hello/expo'],
    shows: /expo-modules.*URL: tavrone:\/\/hello\/expo.*tavrone:\/\/path\/into\/app\?hello=world/,
    // Under make dev a rebuild right after start may reload the page, and a
    // reload has no start-up link: the first screen is what is checked there.
    devShows: /expo-modules.*tavrone:\/\/path\/into\/app\?hello=world/,
    // expo-clipboard on the desktop clipboard: what the app copies is what
    // another program pastes, and what another program copies is what the
    // app reads.
    async interact(running) {
      // Pressed again, as a user would, when the first press came while the
      // screen was still settling: the copy shows nothing to wait for.
      let pasted = '';
      for (let attempt = 0; attempt < 3 && pasted !== 'hello world'; attempt++) {
        await press(running, 'Click here to copy to Clipboard');
        for (let i = 0; i < 50 && pasted !== 'hello world'; i++) {
          await sleep(100);
          pasted = pasteElsewhere();
        }
      }
      assert.equal(pasted, 'hello world');
      await pressFor(running, 'View copied text', /hello world/);
      const other = copyElsewhere('copied by another program (ünï)');
      try {
        for (let i = 0; i < 50 && pasteElsewhere() !== 'copied by another program (ünï)'; i++) await sleep(100);
        await pressFor(running, 'View copied text', /copied by another program \(ünï\)/);
      } finally {
        other.kill();
      }
    },
  },
  {
    // expo-clipboard's listener hears the app's own copy and another
    // program's, and reads what each copied.
    name: 'clipboard',
    shows: /Nothing heard yet/,
    async interact(running) {
      await pressFor(running, 'Click here to copy to Clipboard', /Copy pasted from clipboard: hello world/);
      const from = running.mark();
      const other = copyElsewhere('copied by another program (ünï)');
      try {
        await waitForText(running, /Copy pasted from clipboard: copied by another program \(ünï\)/, from);
      } finally {
        other.kill();
      }
    },
  },
  {
    // expo-file-system's File, Directory and Paths examples in the app's
    // own folders: a note written and read back (and found again after a
    // restart), bytes, a move and a copy between the document and cache
    // folders, the listing; a file outside refused with the package's code;
    // the legacy API's functions.
    name: 'file-system',
    shows: /At start: no note yet/,
    async interact(running, desktop) {
      const documents = path.join(desktop.dirs.data, 'tavrone-files');
      await pressFor(running, 'Write a note', /Note: Remember the milk \(ünï\) \| 25 bytes \| type text\/plain \| md5 7462b8d14743afb01d61b29d95097b74/);
      assert.equal(readFileSync(path.join(documents, 'notes.txt'), 'utf8'), 'Remember the milk (ünï)');
      await pressFor(running, 'Write bytes', /Bytes: 0,1,2,250,255 exists true/);
      assert.deepEqual([...readFileSync(path.join(documents, 'data.bin'))], [0, 1, 2, 250, 255]);
      await pressFor(running, 'Move and copy',
        /Cache: {2}\+ newFolder \/ {4}- example\.txt \(13 bytes\)/);
      await waitForText(running, /Moved to cache, then example\.txt in newFolder/);
      await waitForText(running,
        /Listing: {2}\+ tavrone-files \/ {4}- copy\.txt \(13 bytes\) \/ {4}- data\.bin \(5 bytes\) \/ {4}- notes\.txt \(25 bytes\)/);
      assert.equal(readFileSync(path.join(desktop.dirs.cache, 'tavrone-files', 'newFolder', 'example.txt'), 'utf8'),
        'Hello, world!');
      await pressFor(running, 'Read outside the app',
        /Refused: ERR_MISSING_PERMISSION Missing permission for uri: file:\/\/\/etc\/passwd \(it is outside the app's document and cache folders\)/);
      // The legacy API on the same folders.
      await pressFor(running, 'Use the legacy API',
        /Legacy: written the old way \(ünï\) \| size 27 \| copy\.txt \| exists after delete false/);
      assert.equal(readFileSync(path.join(desktop.dirs.cache, 'tavrone-files', 'giphy', 'copy.txt'), 'utf8'),
        'written the old way (ünï)');
    },
    restart: {
      shows: /At start: Remember the milk \(ünï\)/,
      async interact(running, desktop) {
        await pressFor(running, 'Delete the note', /Deleted: exists false/);
        assert.equal(existsSync(path.join(desktop.dirs.data, 'tavrone-files', 'notes.txt')), false);
      },
    },
  },
  { name: 'vector-icons', shows: /[\uE000-\uF8FF\u{F0000}-\u{FFFFD}]/u },
  {
    // expo-secure-store on the shell's store: values kept encrypted in the
    // item folder, a keychainService that the item naming could not take
    // as it is, the synchronous functions, the package's own key check.
    name: 'secure-store',
    shows: /Save an item, and grab it later!/,
    async interact(running, desktop) {
      await pressFor(running, 'Save this key/value pair', /Saved/);
      await pressFor(running, 'Get the value', /Value: tok-8f3a-VISIBLE-ONLY-TO-APP \/ work: work-secret-42/);
      expectSealed(desktop, ['tok-8f3a-VISIBLE-ONLY-TO-APP', 'work-secret-42'], [
        itemName('expo-secure-store', '', 'session_token'),
        itemName('expo-secure-store', 'work account/2 (ünïcode)', 'session_token'),
      ]);
      await pressFor(running, 'Delete the value', /Deleted/);
      await pressFor(running, 'Get the value', /No values stored under that key\./);
      await pressFor(running, 'Save and read synchronously', /Sync: sync-value-7/);
      await pressFor(running, 'Use an invalid key', /Refused: Invalid key provided to SecureStore/);
      await pressFor(running, 'Is it available', /Available: true/);
    },
  },
  {
    // react-native-keychain: the documentation's generic password, a
    // service and a server of characters the item naming drops, the
    // listing, reset and the biometry answer.
    name: 'keychain',
    shows: /Nothing yet/,
    async interact(running, desktop) {
      await pressFor(running, 'Store credentials', /Stored/);
      await pressFor(running, 'Load credentials', /loaded for user zuck \/ poniesRgr8-PLAIN \/ mail@example\.com/);
      await pressFor(running, 'Internet credentials',
        /Server https:\/\/api\.example\.com:8443\/v1\?tenant=ünï user api-user has true services tavrone,mail service\/imap/);
      expectSealed(desktop, ['poniesRgr8-PLAIN', 'mail-pass-9', 'api-pass-3'], [
        itemName('keychain', 'generic', 'tavrone'),
        itemName('keychain', 'generic', 'mail service/imap'),
        itemName('keychain', 'internet', 'https://api.example.com:8443/v1?tenant=ünï'),
      ]);
      await pressFor(running, 'Reset credentials', /Reset/);
      await pressFor(running, 'Load credentials', /No credentials stored/);
      await pressFor(running, 'Supported biometry', /Biometry: null/);
    },
  },
  {
    // expo-image-picker: the documentation's pick through the real chooser,
    // shown from the address it gives; several files in one showing, with
    // Base64; the camera's own error.
    name: 'image-picker',
    shows: /Nothing picked/,
    async interact(running, desktop) {
      const photos = pictures(desktop);
      // The chooser in its several-files mode, one typed in (the files of
      // a selection of several are the chooser's own test's).
      await press(running, 'Pick several images');
      await choose(running, photos.plain);
      await waitForText(running, /Several: plain\.png 200x100 image\/png \d+ bytes base64 \d+ exif \{\\"Orientation\\":1\}/);
      const from = running.mark();
      await press(running, 'Pick an image from camera roll');
      await choose(running, photos.turned);
      // Upright: the 400 by 300 photo turned a quarter by its orientation.
      await waitForText(running, /Picked: turned\.jpg 300x400 image\/jpeg \d+ bytes \| shown/, from);
      session.screenshot(path.join(screenshotDir, 'image-picker-picked.png'));
      await pressFor(running, 'Take a photo', /Camera: granted ERR_UNAVAILABLE The method or property ImagePicker\.launchCameraAsync is not available/);
    },
  },
  {
    // react-native-image-picker: launchImageLibrary fitted to 300 by 300 at
    // quality 0.8, shown; launchCamera's own error code.
    name: 'rn-image-picker',
    shows: /Nothing picked/,
    async interact(running, desktop) {
      const photos = pictures(desktop);
      const from = running.mark();
      await press(running, 'Select image');
      await choose(running, photos.turned);
      await waitForText(running, /Picked: turned\.jpg 225x300 image\/jpeg \d+ bytes base64 none \| shown/, from);
      await pressFor(running, 'Take picture', /Camera: camera_unavailable/);
    },
  },
];

// The item folder holds the items under the names expected, and none of
// the values in any file.
// The desktop clipboard as another X program sees it (xclip, which holds
// what it copies until it is killed).
function pasteElsewhere() {
  // An owner that does not answer (a window busy on a loaded machine)
  // counts as nothing pasted yet, not as a hung suite.
  const found = spawnSync('xclip', ['-o', '-selection', 'clipboard'], {
    env: { ...process.env, DISPLAY: session.display },
    timeout: 5000,
  });
  return found.status === 0 ? found.stdout.toString() : '';
}

function copyElsewhere(text) {
  const copier = spawn('xclip', ['-i', '-quiet', '-selection', 'clipboard'], {
    env: { ...process.env, DISPLAY: session.display },
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  copier.stdin.end(text);
  return copier;
}

function expectSealed(desktop, values, names) {
  const folder = path.join(desktop.dirs.data, 'tavrone');
  const files = readdirSync(folder);
  for (const name of names) assert.ok(files.includes(`${name}.dat`), `${name}.dat among ${files.join(', ')}`);
  for (const file of files) {
    const bytes = readFileSync(path.join(folder, file));
    for (const value of values) assert.equal(bytes.includes(value), false, `${file} shows ${value}`);
  }
}

// A JPEG of 400 by 300 whose orientation says it is turned a quarter
// (EXIF orientation 6), and a PNG of 200 by 100, in the desktop's pictures
// folder (where the chooser starts), made once per desktop.
function pictures(desktop) {
  const folder = path.join(desktop.dirs.data, '..', 'Pictures');
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(desktop.dirs.config, 'user-dirs.dirs'), `XDG_PICTURES_DIR="${folder}"\n`);
  const turned = path.join(folder, 'turned.jpg');
  const plain = path.join(folder, 'plain.png');
  execFileSync('convert', ['-size', '400x300', 'xc:red', '-fill', 'blue', '-draw', 'rectangle 0,0 100,300', path.join(folder, 'flat.jpg')]);
  const jpeg = readFileSync(path.join(folder, 'flat.jpg'));
  rmSync(path.join(folder, 'flat.jpg'));
  // APP1 with a big-endian TIFF of one entry: Orientation (0x0112), SHORT, 6.
  const tiff = Buffer.from('4d4d002a00000008000101120003000000010006000000000000', 'hex');
  const app1 = Buffer.concat([Buffer.from([0xff, 0xe1, 0, 0]), Buffer.from('Exif\0\0', 'latin1'), tiff]);
  app1.writeUInt16BE(app1.length - 2, 2);
  writeFileSync(turned, Buffer.concat([jpeg.subarray(0, 2), app1, jpeg.subarray(2)]));
  execFileSync('convert', ['-size', '200x100', 'xc:green', plain]);
  return { folder, turned, plain };
}

// The chooser of the running app, focused, once it is on screen.
async function chooser(running) {
  for (let i = 0; i < 600; i++) {
    const found = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(running.process.pid), '--name', '^Open$'], {
      env: { ...process.env, DISPLAY: session.display },
    }).stdout.toString().split('\n').filter(Boolean);
    if (found.length) {
      // Found as soon as it is mapped, before it has drawn and takes keys.
      await sleep(1500);
      session.x('windowfocus', '--sync', found.at(-1));
      await sleep(500);
      return found.at(-1);
    }
    await sleep(100);
  }
  throw new Error(`the chooser did not show:\n${running.lines.join('\n')}`);
}

// Types the file's path into the chooser, as a user does, and opens it.
async function choose(running, file) {
  await chooser(running);
  session.x('key', 'ctrl+l');
  await sleep(300);
  session.x('type', '--delay', '5', file);
  await sleep(500);
  session.x('key', 'Return');
}

for (const example of kExamples) {
  test(`example ${example.name}: renders and answers as its documentation shows`, async () => {
    const served = example.serve ? await example.serve() : null;
    try {
      await runApp({ ...example, app: installed('examples', example.name), env: { ...example.env, ...served?.env } });
    } finally {
      served?.server.close();
    }
  });
}

test('make dev: every template and example shows its first screen from the developer bundle', async (t) => {
  const apps = [
    ...kTemplates.map((template) => ({ ...template, kind: 'templates' })),
    ...kExamples.map((example) => ({ ...example, kind: 'examples' })),
  ];
  for (const app of apps) {
    await t.test(app.name, async () => {
      const served = app.serve ? await app.serve() : null;
      try {
        await runInDevelopment({
          ...app,
          app: installed(app.kind, app.name),
          name: `dev-first-${app.name}`,
          env: { ...app.env, ...served?.env },
        });
      } finally {
        served?.server.close();
      }
    });
  }
});

// `make dev`: the watcher and the developer build's window together. Saves
// are real edits of the app's files; the probe says what the window shows.
async function developing(app, name, steps, { args = [], env = {} } = {}) {
  const executable = process.env.TAVRONE_DEV_HOST ?? path.join(buildDir, 'tavrone_dev_host');
  const dev = await ShellSession.start(buildDir, 'dev', { executable });
  const watcher = spawn(process.execPath, [
    path.join(jsDir, 'build.mjs'), '--watch', '--app', app, '--outfile', dev.bundleFile,
    '--inject', path.join(here, 'probe.js'),
  ], { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
  const closed = new Promise((resolve) => watcher.once('close', () => resolve(true)));
  const builds = [];
  const output = [];
  for (const stream of [watcher.stdout, watcher.stderr]) {
    stream.on('data', (chunk) => {
      output.push(chunk.toString());
      if (/rebuilt|build failed/.test(chunk.toString())) builds.push(Date.now());
    });
  }
  let running = null;
  try {
    while (builds.length === 0) {
      assert.equal(watcher.exitCode, null, `the watcher ended:\n${output.join('')}`);
      await sleep(50);
    }
    running = dev.launch(args, dev.makeDesktop('desk').env);
    const edit = async (file, from, to) => {
      const before = builds.length;
      const text = readFileSync(file, 'utf8');
      assert.ok(text.includes(from), `${file} has no "${from}"`);
      writeFileSync(file, text.replace(from, to));
      while (builds.length === before) await sleep(50);
    };
    await steps(running, edit, dev);
    dev.screenshot(path.join(screenshotDir, `dev-${name}.png`));
  } finally {
    // Ended, and every process of it gone (its output closes with the last
    // one), before the test puts the app's files back, which would be one
    // more save for it to build.
    let timer;
    watcher.kill();
    const gone = await Promise.race([closed, new Promise((resolve) => (timer = setTimeout(resolve, kWait, false)))]);
    clearTimeout(timer);
    if (running) await running.stop();
    dev.end();
    if (!gone) {
      // What kept the output open would keep this test's process too.
      watcher.stdout.destroy();
      watcher.stderr.destroy();
      assert.fail(`a process of the watcher outlived it by ${kWait} ms, its output still open`);
    }
  }
}

test('make dev: a save shows in place and the components keep their state (Fast Refresh)', async () => {
  const app = mkdtempSync(path.join(os.tmpdir(), 'tavrone-fast-refresh-'));
  try {
    cpSync(path.join(here, 'fast_refresh'), app, { recursive: true });
    await developing(app, 'fast-refresh', async (running, edit, shell) => {
      await waitForText(running, /Hello round-0/);
      await pressFor(running, 'pressed 0', /pressed 1/i, shell);
      // A component's module: swapped in place, its state kept.
      let from = running.mark();
      await edit(path.join(app, 'App.jsx'), 'round-0', 'round-1');
      assert.match(JSON.stringify(await waitForText(running, /round-1/, from)), /pressed 1/i);
      await running.waitFor(/Fast Refresh: App\.jsx/, { from });
      // A module of values: it runs again, and so does the component that
      // imports it.
      from = running.mark();
      await edit(path.join(app, 'greeting.js'), "'Hello'", "'Hi'");
      assert.match(JSON.stringify(await waitForText(running, /Hi round-1/, from)), /pressed 1/i);
      // A render that throws shows the error screen; the save that mends it
      // starts the app again.
      from = running.mark();
      await edit(path.join(app, 'App.jsx'), '// render', "throw new Error('broken on purpose');");
      await waitForText(running, /broken on purpose/, from);
      from = running.mark();
      await edit(path.join(app, 'App.jsx'), "throw new Error('broken on purpose');", '// render');
      assert.match(JSON.stringify(await waitForText(running, /Hi round-1/, from)), /pressed 0/i);
      await running.waitFor(/The bundle changed: reloading/, { from });
      // The entry module registers the app: a change to it reloads the page.
      from = running.mark();
      await edit(path.join(app, 'index.js'), '// entry', '// entry, edited');
      await running.waitFor(/Reloading: index\.js is where the app starts/, { from });
      await waitForText(running, /Hi round-1/, from);
    });
  } finally {
    rmSync(app, { recursive: true, force: true });
  }
});

test('make dev: Fast Refresh in the Expo tabs template keeps the open tab', async () => {
  const app = installed('templates', 'expo-tabs');
  const screen = path.join(app, 'app', '(tabs)', 'two.tsx');
  const original = readFileSync(screen, 'utf8');
  try {
    await developing(app, 'expo-tabs', async (running, edit, shell) => {
      await waitForText(running, /Tab One/);
      await pressFor(running, 'Tab Two', /app\/\(tabs\)\/two\.tsx/, shell);
      const from = running.mark();
      await edit(screen, '>Tab Two</Text>', '>Tab Two, edited</Text>');
      // Still on the second tab: the router's state outlived the edit.
      assert.match(JSON.stringify(await waitForText(running, /Tab Two, edited/, from)), /app\/\(tabs\)\/two\.tsx/);
      await running.waitFor(/Fast Refresh: app\/\(tabs\)\/two\.tsx/, { from });
      assert.ok(!running.lines.slice(from).some((line) => /reloading/i.test(line)), running.lines.slice(from).join('\n'));
    });
  } finally {
    writeFileSync(screen, original);
  }
});
