// Apps written as for React Native, run in the real window: each one is
// bundled with js/build.mjs into a copy of the build layout and started
// under X (a private Xvfb when there is no display). The apps print
// "e2e: …" lines, which the test waits for; xdotool plays the user. A
// screenshot of each is left in SCREENSHOT_DIR for a person to look at.
//
// Everything the app could reach outside is private to the test: its
// runtime folder (so it is the main instance), its data folder, a desktop
// whose default handler for http/https/mailto records the address instead
// of opening a browser, and, for the colour-scheme test, a session bus with
// a stand-in settings portal.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const jsDir = path.join(here, '..', '..', 'js');
const buildDir = process.env.TAVRONE_BUILD_DIR ?? path.join(here, '..', '..', 'build');
const portalHelper = process.env.FAKE_SETTINGS_PORTAL ?? path.join(buildDir, 'fake_settings_portal');
const screenshotDir = process.env.SCREENSHOT_DIR ?? path.join(buildDir, 'tests', 'rn_apps', 'screenshots');
// Generous: the machine may be busy, and a first WebKit start is slow.
const kWait = 60_000;

let root;
let layout;
let display;
let xvfb = null;

function startXvfb() {
  const existing = process.env.DISPLAY;
  if (existing && spawnSync('xdpyinfo', [], { env: process.env, stdio: 'ignore' }).status === 0) return Promise.resolve(existing);
  return new Promise((resolve, reject) => {
    xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    let number = '';
    xvfb.stdio[3].on('data', (chunk) => {
      number += chunk.toString();
      if (number.includes('\n')) resolve(`:${number.trim()}`);
    });
    xvfb.on('exit', () => reject(new Error('Xvfb did not start')));
  });
}

before(async () => {
  display = await startXvfb();
  root = mkdtempSync(path.join(tmpdir(), 'tavrone-rn-apps-'));
  layout = path.join(root, 'app');
  mkdirSync(layout);
  for (const name of readdirSync(buildDir)) {
    if (name === 'tavrone' || name.endsWith('.so') || name === 'tavrone.png') {
      copyFileSync(path.join(buildDir, name), path.join(layout, name));
    }
  }
  chmodSync(path.join(layout, 'tavrone'), 0o755);
  mkdirSync(screenshotDir, { recursive: true });
});

after(() => {
  if (xvfb) xvfb.kill();
  if (root) rmSync(root, { recursive: true, force: true });
});

function bundle(app) {
  rmSync(path.join(layout, 'Bundle'), { recursive: true, force: true });
  execFileSync(process.execPath, [
    path.join(jsDir, 'build.mjs'),
    '--entry', path.join(here, app, 'index.jsx'),
    '--outfile', path.join(layout, 'Bundle', 'index.windows.bundle'),
  ], { stdio: 'inherit' });
}

// A desktop of the test's own: folders, and a default handler that records.
function makeDesktop(name) {
  const base = mkdtempSync(path.join(root, `${name}-`));
  const dirs = {
    runtime: path.join(base, 'runtime'),
    data: path.join(base, 'data'),
    config: path.join(base, 'config'),
    system: path.join(base, 'system'),
    opened: path.join(base, 'opened.txt'),
  };
  for (const dir of [dirs.runtime, dirs.data, dirs.config, path.join(dirs.system, 'applications')]) {
    mkdirSync(dir, { recursive: true, mode: 0o700 });
  }
  chmodSync(dirs.runtime, 0o700);
  const recorder = path.join(base, 'record-uri');
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${dirs.opened}'\n`, { mode: 0o700 });
  writeFileSync(
    path.join(dirs.system, 'applications', 'tavrone-test-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n',
  );
  writeFileSync(
    path.join(dirs.config, 'mimeapps.list'),
    '[Default Applications]\n' +
      ['http', 'https', 'mailto'].map((s) => `x-scheme-handler/${s}=tavrone-test-recorder.desktop\n`).join(''),
  );
  const env = {
    ...process.env,
    DISPLAY: display,
    XDG_RUNTIME_DIR: dirs.runtime,
    XDG_DATA_HOME: dirs.data,
    XDG_CONFIG_HOME: dirs.config,
    // The system's folders stay (MIME types, icons); the recorder is the
    // default through mimeapps.list.
    XDG_DATA_DIRS: `${dirs.system}:/usr/local/share:/usr/share`,
    GSETTINGS_BACKEND: 'memory',
    NO_AT_BRIDGE: '1',
  };
  // GTK's own theme, light unless the portal says otherwise.
  delete env.GTK_THEME;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return { dirs, env, opened: () => (existsSync(dirs.opened) ? readFileSync(dirs.opened, 'utf8') : '') };
}

class Running {
  constructor(args, env) {
    this.lines = [];
    this.waiters = [];
    this.process = spawn(path.join(layout, 'tavrone'), args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.exited = new Promise((resolve) => this.process.on('exit', (code, signal) => resolve({ code, signal })));
    let partial = '';
    const take = (chunk) => {
      partial += chunk.toString();
      let at;
      while ((at = partial.indexOf('\n')) >= 0) {
        const line = partial.slice(0, at);
        partial = partial.slice(at + 1);
        this.lines.push(line);
        if (process.env.E2E_VERBOSE) console.log(`  | ${line}`);
        for (const waiter of [...this.waiters]) waiter();
      }
    };
    this.process.stdout.on('data', take);
    this.process.stderr.on('data', take);
  }

  // Resolves with the first line (from `from` on) that matches.
  waitFor(pattern, { from = 0, timeout = kWait } = {}) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const found = this.lines.slice(from).find((line) => pattern.test(line));
        if (found == null) return false;
        this.waiters = this.waiters.filter((w) => w !== check);
        clearTimeout(timer);
        resolve(found);
        return true;
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== check);
        reject(new Error(`no line matching ${pattern} within ${timeout} ms; the app printed:\n${this.lines.join('\n')}`));
      }, timeout);
      if (!check()) this.waiters.push(check);
    });
  }

  mark() {
    return this.lines.length;
  }

  windows() {
    const result = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(this.process.pid)], {
      env: { ...process.env, DISPLAY: display },
    });
    return result.stdout.toString().split('\n').filter(Boolean);
  }

  // `closing`: the app closes its own window; wait for that first, so what
  // it stored is written out as on a user's close.
  async stop({ closing = false } = {}) {
    if (closing) await Promise.race([this.exited, sleep(kWait)]);
    if (this.process.exitCode == null && this.process.signalCode == null) this.process.kill('SIGTERM');
    await this.exited;
  }
}

function x(...args) {
  return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display } }).toString();
}

function geometry(window) {
  const shell = x('getwindowgeometry', '--shell', window);
  const value = (name) => Number(new RegExp(`${name}=(-?\\d+)`).exec(shell)[1]);
  return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
}

function screenshot(name) {
  spawnSync('import', ['-window', 'root', '-crop', '1280x860+0+0', '+repage', path.join(screenshotDir, `${name}.png`)], {
    env: { ...process.env, DISPLAY: display },
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits for a window of the app that is not among `known`.
async function newWindow(app, known) {
  for (let i = 0; i < 100; i++) {
    const found = app.windows().filter((w) => !known.includes(w));
    if (found.length > 0) return found.at(-1);
    await sleep(100);
  }
  throw new Error('no new window appeared');
}

// Each library renders in its own app; a screenshot of each is kept.
const kLibraryApps = [
  { app: 'native_stack', expect: [/e2e: rendered Home/, /e2e: navigation ready/] },
  { app: 'stack_linking', expect: [/e2e: rendered Feed/] },
  { app: 'svg_safe_area', expect: [/e2e: rendered svg insets 0,0,0,0/, /e2e: image loaded/] },
  { app: 'paper_icons', expect: [/e2e: rendered paper/] },
  { app: 'gesture_handler', expect: [/e2e: rendered gesture handler/] },
  { app: 'state', expect: [/e2e: rendered state zustand=1 redux=2/] },
  // Stored through the page's lasting web storage: the second run sees the
  // first one's count.
  { app: 'async_storage', expect: [/e2e: async storage runs 1/], again: [/e2e: async storage runs 2/] },
];

for (const { app, expect, again } of kLibraryApps) {
  test(`${app}: bundles and renders`, async () => {
    bundle(app);
    const desktop = makeDesktop(app);
    for (const patterns of again ? [expect, again] : [expect]) {
      const running = new Running([], desktop.env);
      try {
        for (const pattern of patterns) await running.waitFor(pattern);
        // Reported before the first paint; give it time to show.
        await sleep(1500);
        screenshot(app);
        assert.ok(!running.lines.some((line) => /Uncaught|Unhandled/.test(line)), running.lines.join('\n'));
      } finally {
        await running.stop({ closing: again != null });
      }
    }
  });
}

// Opens `url` the way a user's click does: a second launch that hands it to
// the running app and exits.
function secondLaunch(desktop, url) {
  const launch = spawnSync(path.join(layout, 'tavrone'), [url], { env: desktop.env, timeout: kWait });
  assert.equal(launch.status, 0, launch.stderr?.toString());
}

test('the link that starts the app opens its screen', async () => {
  bundle('native_stack');
  const desktop = makeDesktop('cold');
  const running = new Running(['tavrone://details/42'], desktop.env);
  try {
    await running.waitFor(/e2e: initial url tavrone:\/\/details\/42$/);
    await running.waitFor(/e2e: rendered Details 42/);
    await sleep(1000);
    screenshot('deep_link_cold_start');
  } finally {
    await running.stop();
  }
});

test('links while running open their screens; Escape and Alt+Left go back', async () => {
  bundle('native_stack');
  const desktop = makeDesktop('links');
  const running = new Running([], desktop.env);
  try {
    await running.waitFor(/e2e: rendered Home/);
    const [main] = running.windows();
    let from = running.mark();
    secondLaunch(desktop, 'tavrone://details/7');
    await running.waitFor(/e2e: rendered Details 7/, { from });
    await sleep(1000);
    screenshot('deep_link_second_launch');

    // Back, as the desktop's keys: the stack pops to Home each time.
    x('windowfocus', '--sync', main);
    from = running.mark();
    x('key', 'Escape');
    await running.waitFor(/e2e: focused Home/, { from });
    from = running.mark();
    secondLaunch(desktop, 'tavrone://details/8');
    await running.waitFor(/e2e: focused Details 8/, { from });
    x('windowfocus', '--sync', main);
    from = running.mark();
    x('key', 'alt+Left');
    await running.waitFor(/e2e: focused Home/, { from });
  } finally {
    await running.stop();
  }
});

test('desktop services: openURL, clipboard, Alert buttons and Escape, back keys, focus', async () => {
  bundle('desktop_apis');
  const desktop = makeDesktop('apis');
  const running = new Running([], desktop.env);
  try {
    await running.waitFor(/e2e: scheme light/);
    const [main] = running.windows();
    await running.waitFor(/e2e: clipboard tavrone clipboard ✓/);

    await running.waitFor(/e2e: openURL resolved https:\/\/example.org\/tavrone-e2e\?from=openURL/);
    assert.match(await running.waitFor(/e2e: canOpenURL file:/), /false$/);
    assert.match(await running.waitFor(/e2e: openURL rejected file:/), /Only http:, https: and mailto:/);
    for (let i = 0; i < 100 && desktop.opened() === ''; i++) await sleep(100);
    assert.equal(desktop.opened(), 'https://example.org/tavrone-e2e?from=openURL\n');

    // The first alert: two buttons, the first one clicked.
    await running.waitFor(/e2e: alert shown 1/);
    const dialog = await newWindow(running, [main]);
    assert.equal(x('getwindowname', dialog).trim(), 'tavrone');
    await sleep(300);
    screenshot('alert');
    const box = geometry(dialog);
    x('mousemove', '--sync', String(box.x + Math.round(box.width / 4)), String(box.y + box.height - 18));
    x('click', '1');
    await running.waitFor(/e2e: alert pressed Discard/);

    // The second one is cancelable: Escape dismisses it.
    await running.waitFor(/e2e: alert shown 2/);
    const second = await newWindow(running, [main, dialog]);
    x('windowfocus', '--sync', second);
    await sleep(200);
    x('key', 'Escape');
    await running.waitFor(/e2e: alert dismissed/);
    assert.ok(!running.lines.some((line) => /alert pressed (Keep|Fine)/.test(line)));

    // window.confirm: titled with the app's name, Return confirms.
    const confirm = await newWindow(running, [main, dialog, second]);
    assert.equal(x('getwindowname', confirm).trim(), 'tavrone');
    x('windowfocus', '--sync', confirm);
    await sleep(200);
    x('key', 'Return');
    await running.waitFor(/e2e: confirm true/);

    // Back keys on the app window itself.
    let from = running.mark();
    x('windowfocus', '--sync', main);
    await sleep(200);
    x('key', 'Escape');
    await running.waitFor(/e2e: back pressed/, { from });
    from = running.mark();
    x('key', 'alt+Left');
    await running.waitFor(/e2e: back pressed/, { from });
    from = running.mark();
    x('mousemove', '--sync', '640', '430');
    x('click', '8');
    await running.waitFor(/e2e: back pressed/, { from });
  } finally {
    await running.stop();
  }
});

test('the colour scheme follows the settings portal while the app runs', async () => {
  bundle('desktop_apis');
  const desktop = makeDesktop('scheme');
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env: desktop.env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let running = null;
  let portal = null;
  try {
    const address = await new Promise((resolve, reject) => {
      let text = '';
      bus.stdout.on('data', (chunk) => {
        text += chunk.toString();
        if (text.includes('\n')) resolve(text.trim());
      });
      bus.on('exit', () => reject(new Error('dbus-daemon did not start')));
    });
    const env = { ...desktop.env, DBUS_SESSION_BUS_ADDRESS: address };
    portal = spawn(portalHelper, ['light'], { env, stdio: ['pipe', 'pipe', 'inherit'] });
    await new Promise((resolve) => portal.stdout.once('data', resolve));

    running = new Running([], env);
    await running.waitFor(/e2e: scheme light/);
    await sleep(1500);
    screenshot('scheme_light');
    const from = running.mark();
    portal.stdin.write('dark\n');
    await running.waitFor(/e2e: scheme dark/, { from });
    await sleep(1000);
    screenshot('scheme_dark');
    portal.stdin.write('light\n');
    await running.waitFor(/e2e: scheme light/, { from: running.mark() });
  } finally {
    if (running) await running.stop();
    portal?.kill();
    bus.kill();
  }
});
