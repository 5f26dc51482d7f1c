// Apps written as for React Native, run in the real window: each one is
// bundled with js/build.mjs into a copy of the build layout and started
// under X (tests/support/shell_session.mjs). The apps print "e2e: …" lines,
// which the test waits for; xdotool plays the user. A screenshot of each is
// left in SCREENSHOT_DIR for a person to look at. For the colour-scheme
// test the app gets a session bus with a stand-in settings portal.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { copyFileSync, cpSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { kWait, Running as ShellRunning, ShellSession, sleep, startBus } from '../support/shell_session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const jsDir = path.join(here, '..', '..', 'js');
const buildDir = process.env.TAVRONE_BUILD_DIR ?? path.join(here, '..', '..', 'build');
const portalHelper = process.env.FAKE_SETTINGS_PORTAL ?? path.join(buildDir, 'fake_settings_portal');
const cursorShape = process.env.CURSOR_SHAPE ?? path.join(buildDir, 'cursor_shape');
const frameWatch = process.env.FRAME_WATCH ?? path.join(buildDir, 'frame_watch');
const a11yTree = path.join(here, 'a11y_tree.py');
const dragSource = process.env.DRAG_SOURCE ?? path.join(buildDir, 'drag_source');
const screenshotDir = process.env.SCREENSHOT_DIR ?? path.join(buildDir, 'tests', 'rn_apps', 'screenshots');

let session;
let layout;
let display;

before(async () => {
  session = await ShellSession.start(buildDir, 'rn-apps');
  ({ layout, display } = session);
  mkdirSync(screenshotDir, { recursive: true });
});

after(() => session?.end());

function bundle(app, env = {}) {
  session.clearBundle();
  execFileSync(process.execPath, [
    path.join(jsDir, 'build.mjs'),
    '--entry', path.join(here, app, 'index.jsx'),
    '--outfile', session.bundleFile,
  ], { stdio: 'inherit', env: { ...process.env, ...env } });
}

const makeDesktop = (name) => session.makeDesktop(name);
const x = (...args) => session.x(...args);
const geometry = (window) => session.geometry(window);
const screenshot = (name) => session.screenshot(path.join(screenshotDir, `${name}.png`));

class Running extends ShellRunning {
  constructor(args, env) {
    super(path.join(layout, 'tavrone'), args, env, display);
  }
}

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

// The pointer's shape where it is now (see cursor_shape.cpp).
function cursorAt(x0, y0) {
  x('mousemove', '--sync', String(x0), String(y0));
  return sleep(400).then(() =>
    execFileSync(cursorShape, { env: { ...process.env, DISPLAY: display } }).toString().trim());
}

// Whether a window of the app other than `known` shows up within a second
// (a context menu is one).
async function menuOpens(app, known) {
  for (let i = 0; i < 10; i++) {
    await sleep(100);
    const found = app.windows().filter((w) => !known.includes(w));
    if (found.length > 0) return true;
  }
  return false;
}

test('text selects only where React Native lets it; the context menu is a desktop one; Tab stays in the page', async () => {
  bundle('desktop_manners');
  const desktop = makeDesktop('manners');
  const running = new Running([], desktop.env);
  const selectionsSince = (from) =>
    running.lines.slice(from).filter((line) => /e2e: selection "./.test(line));
  try {
    await running.waitFor(/e2e: rendered manners/);
    const [main] = running.windows();
    await sleep(800);
    x('windowfocus', '--sync', main);

    // The arrow over static text as over the background; the text cursor
    // over a field and over selectable text.
    const arrow = await cursorAt(900, 600);
    const overStatic = [await cursorAt(60, 50), await cursorAt(80, 100)];
    const overField = await cursorAt(200, 230);
    const overSelectable = await cursorAt(80, 160);
    assert.deepEqual(overStatic, [arrow, arrow], 'static text shows the arrow');
    assert.notEqual(overField, arrow, 'a field shows the text cursor');
    assert.equal(overSelectable, overField, 'selectable text shows the text cursor');

    // Ctrl+A, a drag and a double click on static text select nothing.
    let from = running.mark();
    x('mousemove', '--sync', '700', '500');
    x('click', '1');
    x('key', 'ctrl+a');
    x('mousemove', '--sync', '45', '40');
    x('mousedown', '1');
    x('mousemove', '--sync', '200', '80');
    x('mousemove', '--sync', '380', '100');
    x('mouseup', '1');
    x('mousemove', '--sync', '100', '100');
    x('click', '--repeat', '2', '1');
    await sleep(1000);
    assert.deepEqual(selectionsSince(from), [], 'nothing of the static text was selected');

    // Selectable text: a double click takes a word, Ctrl+A all of that text
    // and nothing else, Ctrl+C copies it.
    from = running.mark();
    x('mousemove', '--sync', '70', '160');
    x('click', '--repeat', '2', '1');
    await running.waitFor(/e2e: selection "Selectable"$/, { from });
    x('key', 'ctrl+a');
    await running.waitFor(/e2e: selection "Selectable order 4711"$/, { from });
    x('key', 'ctrl+c');
    await running.waitFor(/e2e: clipboard "Selectable order 4711"$/, { from });

    // Its context menu: Copy and Select All; the mnemonic of the latter.
    from = running.mark();
    x('mousemove', '--sync', '70', '160');
    x('click', '--repeat', '2', '1');
    await running.waitFor(/e2e: selection "Selectable"$/, { from });
    from = running.mark();
    x('click', '3');
    assert.ok(await menuOpens(running, [main]), 'a menu on selected selectable text');
    await sleep(300);
    screenshot('context_menu_selection');
    x('key', 'a');
    await running.waitFor(/e2e: selection "Selectable order 4711"$/, { from });

    // The field: typing, Ctrl+A inside it, then its menu pastes over the
    // selection (the clipboard holds the copied order).
    from = running.mark();
    x('mousemove', '--sync', '200', '230');
    x('click', '1');
    x('type', 'hello');
    await running.waitFor(/e2e: field "hello"$/, { from });
    x('key', 'ctrl+a');
    await running.waitFor(/e2e: field selection 0 5$/, { from });
    x('click', '3');
    assert.ok(await menuOpens(running, [main]), 'a menu on a field');
    await sleep(300);
    screenshot('context_menu_field');
    x('key', 'p');
    await running.waitFor(/e2e: field "Selectable order 4711"$/, { from });

    // No menu on static text, the background, or a box that has its own.
    for (const [px, py] of [[60, 50], [900, 600]]) {
      x('mousemove', '--sync', String(px), String(py));
      x('click', '3');
      assert.equal(await menuOpens(running, [main]), false, `no menu at ${px},${py}`);
    }
    from = running.mark();
    x('mousemove', '--sync', '190', '320');
    x('click', '3');
    await running.waitFor(/e2e: own menu$/, { from });
    assert.equal(await menuOpens(running, [main]), false, 'the app kept its own menu');

    // Tab goes round the two controls and never leaves the page.
    x('mousemove', '--sync', '200', '230');
    x('click', '1');
    for (const expected of ['button', 'field', 'button']) {
      from = running.mark();
      x('key', 'Tab');
      await running.waitFor(new RegExp(`e2e: focus ${expected}$`), { from });
    }
    from = running.mark();
    x('key', 'shift+Tab');
    await running.waitFor(/e2e: focus field$/, { from });
    from = running.mark();
    x('key', 'shift+Tab');
    await running.waitFor(/e2e: focus button$/, { from });
    screenshot('desktop_manners');
  } finally {
    await running.stop();
  }
});

// The demo, started as a user starts it, watched from before exec by a
// screenshot at each change the X server reports (frame_watch.cpp), with a
// line in front of its bundle that logs, when the app's root first has
// content, whether the page's window has appeared yet. It has not, and it then shows
// the app's first screen. Before the first frame was waited for, it appeared a few hundred
// milliseconds before the page had anything to show, and stayed painted
// empty meanwhile. What the window shows between its appearance and
// WebKit's first paint of the view (its background, for one round trip to
// the web process: about 100 ms here, some 350 ms on two loaded cores) is
// the engine's and is not judged here.
const kContentProbe =
  "(() => { const root = document.getElementById('root');" +
  " const say = () => console.log('e2e: content while ' + document.visibilityState);" +
  ' if (root.childElementCount) { say(); return; }' +
  ' new MutationObserver((_, observer) => { if (root.childElementCount) { observer.disconnect(); say(); } })' +
  '.observe(root, { childList: true }); })();\n';

test('the window appears only once the page has its first screen', async () => {
  session.clearBundle();
  cpSync(path.join(buildDir, 'Bundle'), path.dirname(session.bundleFile), { recursive: true });
  writeFileSync(session.bundleFile, kContentProbe + readFileSync(session.bundleFile, 'utf8'));
  for (let round = 0; round < 3; round++) {
    const desktop = makeDesktop(`first-frame-${round}`);
    const watch = spawn(frameWatch, ['--timeout', String(kWait), '--settle', '300'], {
      env: { ...process.env, DISPLAY: display },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let seen = '';
    const ended = new Promise((resolve) => watch.on('exit', resolve));
    // A watcher that ends (or never starts) before it watches fails the
    // test at once, rather than leaving it waiting until the suite's limit.
    const watching = await new Promise((resolve) => {
      watch.stdout.on('data', (chunk) => {
        seen += chunk.toString();
        if (/^ready \d+\n/.test(seen)) resolve(true);
      });
      watch.on('close', () => resolve(false));
      watch.on('error', () => resolve(false));
    });
    assert.ok(watching, `frame_watch ended before it watched the screen:\n${seen}`);
    const running = new Running([], desktop.env);
    let content;
    try {
      assert.equal(await ended, 0, `no content within ${kWait} ms:\n${seen}`);
      content = await running.waitFor(/^e2e: content while \w+$/);
    } finally {
      await running.stop();
    }
    // The page is told its window appeared (visibilityState turns "visible")
    // in the same thread that sees its first content, so the two come in
    // order whatever the scheduler does; the wall clocks of the page and of
    // frame_watch did not (the page's own observer runs after the shell's,
    // and on two loaded cores the window had mapped a few milliseconds
    // before it looked at the time).
    assert.equal(content, 'e2e: content while hidden', `the window appeared before the page had content:\n${seen}`);
    const changes = seen.split('\n').filter((line) => /^\d+ [a-z]+$/.test(line)).map((line) => line.split(' '));
    assert.equal(changes.at(-1)[1], 'content', seen);
  }
});

// A bundle that never renders still gets its window, after a bounded wait,
// and the window carries the desktop's startup notification id, which GTK
// ends as it maps the window.
test('a page with nothing to show still gets its window; the startup id goes with it', async () => {
  session.clearBundle();
  mkdirSync(path.dirname(session.bundleFile), { recursive: true });
  writeFileSync(session.bundleFile, "console.log('e2e: nothing to show');\n");
  const desktop = makeDesktop('nothing-to-show');
  const running = new Running([], { ...desktop.env, DESKTOP_STARTUP_ID: 'e2e-launch_TIME4711' });
  try {
    await running.waitFor(/e2e: nothing to show/);
    const since = Date.now();
    let windows = [];
    while (windows.length === 0 && Date.now() - since < kWait) {
      await sleep(100);
      windows = running.windows();
    }
    assert.equal(windows.length, 1, 'the window appeared');
    const property = execFileSync('xprop', ['-id', windows[0], '_NET_STARTUP_ID'], {
      env: { ...process.env, DISPLAY: display },
    }).toString();
    assert.match(property, /"e2e-launch_TIME4711"/);
  } finally {
    await running.stop();
  }
});

// A session bus of the test's own on which only the accessibility bus can
// be started (at-spi2-core's launcher, on the first application's asking),
// so nothing else of the machine's answers there.
async function accessibilityBus(desktop) {
  const services = path.join(desktop.dirs.config, 'bus-services');
  mkdirSync(services, { recursive: true });
  copyFileSync('/usr/share/dbus-1/services/org.a11y.Bus.service', path.join(services, 'org.a11y.Bus.service'));
  const config = path.join(desktop.dirs.config, 'bus.conf');
  writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=${desktop.dirs.runtime}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>${services}</servicedir>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
`);
  return startBus(desktop.env, { config });
}

// Runs a11y_tree.py (with the system's Python, which has pyatspi) and
// returns what it printed, parsed.
function readTree(env, ...args) {
  return new Promise((resolve, reject) => {
    const reader = spawn('/usr/bin/python3', [a11yTree, ...args], { env, stdio: ['ignore', 'pipe', 'inherit'] });
    let text = '';
    reader.stdout.on('data', (chunk) => (text += chunk.toString()));
    reader.on('exit', (code) => {
      try {
        resolve({ code, value: JSON.parse(text) });
      } catch {
        reject(new Error(`a11y_tree.py ${args.join(' ')} printed: ${text}`));
      }
    });
  });
}

// The demo as a screen reader reads it, through AT-SPI: its fields named,
// its panel titles headings, its results in polite live regions, and the
// page's content there at every launch once the page has loaded (it was
// once seen missing at some launches). Tab goes round the page's controls
// and the WebView's, and never stops on an object with no name.
test('a screen reader finds the demo named, with headings and live regions, at every launch; Tab goes round', async () => {
  session.clearBundle();
  cpSync(path.join(buildDir, 'Bundle'), path.dirname(session.bundleFile), { recursive: true });
  const desktop = makeDesktop('a11y');
  const { bus, address } = await accessibilityBus(desktop);
  const env = { ...desktop.env, DBUS_SESSION_BUS_ADDRESS: address };
  delete env.NO_AT_BRIDGE;
  const launches = 20;
  const took = [];
  try {
    for (let launch = 0; launch < launches; launch++) {
      const running = new Running([], env);
      try {
        const { code, value } = await readTree(env, 'tree', 'tavrone', String(kWait / 1000));
        assert.equal(code, 0, `launch ${launch}: no page content in the tree: ${JSON.stringify(value)}`);
        for (const name of ['Pick', 'Set', 'Get', 'Remove']) assert.ok(value.buttons.includes(name), `button ${name}`);
        for (const name of ['Size limit (px)', 'Key', 'Value']) assert.ok(value.entries.includes(name), `entry ${name}`);
        for (const name of ['tavrone', 'Deep links', 'Image', 'Store', 'Web view']) {
          assert.ok(value.headings.includes(name), `heading ${name}: ${value.headings}`);
        }
        assert.ok(value.live >= 3, `polite live regions: ${value.live}`);
        took.push(value.ms);
        if (launch === 0) {
          const [main] = running.windows();
          x('windowfocus', '--sync', main);
          // The page's controls in order, then the WebView's (a view of its
          // own, whose order is its page's), then round to the first again;
          // Shift+Tab at the end goes back to a named control too.
          const stops = ['Size limit (px)', 'Pick', 'Key', 'Value', 'Set', 'Get', 'Remove', 'Send to the page'];
          const { value: focus } = await readTree(env, 'tab', 'tavrone', String(stops.length + 3));
          const names = focus.map((object) => object.name);
          assert.deepEqual(names.slice(0, stops.length), stops, JSON.stringify(focus));
          assert.ok(names.slice(stops.length).includes(stops[0]), `Tab goes round: ${JSON.stringify(focus)}`);
          assert.ok(focus.every((object) => object.role !== 'none' && object.name !== ''), JSON.stringify(focus));
        }
      } finally {
        await running.stop();
      }
    }
  } finally {
    bus.kill();
  }
  took.sort((a, b) => a - b);
  console.log(`# ${launches} launches: page content in the tree after ${took[0]}-${took.at(-1)} ms (median ${took[launches >> 1]})`);
});

// A file dropped from another application, as a file manager drags it
// (drag_source.cpp: a GTK window offering text/uri-list over XDND, which
// xdotool drags from). Where the page takes drops, its drop event holds the
// file, with its name and bytes; anywhere else nothing happens and nothing
// is printed. The page is never taken elsewhere, and no data of the drop
// names the file's place.
test('a dropped file reaches the page in its drop event; where nothing takes it, nothing happens', async () => {
  bundle('file_drop');
  const desktop = makeDesktop('drop');
  const file = path.join(desktop.dirs.data, 'note.txt');
  writeFileSync(file, 'hello from a dropped file\n');
  const running = new Running([], desktop.env);
  const source = spawn(dragSource, ['1350', '100', file], {
    env: { ...process.env, DISPLAY: display },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const ended = [];
  source.stdout.on('data', (chunk) => ended.push(...chunk.toString().split('\n').filter(Boolean)));
  // A press on the source, a few moves into the window (the engine takes the
  // drag's data as it enters and follows it on the moves after), a release.
  const drag = async (tx, ty) => {
    x('mousemove', '--sync', '1450', '200');
    x('mousedown', '1');
    for (const [px, py] of [[1420, 210], [1300, 250], [1200, 300], [900, 350], [tx, ty], [tx + 5, ty + 5], [tx + 10, ty + 10]]) {
      x('mousemove', '--sync', String(px), String(py));
      await sleep(100);
    }
    await sleep(300);
    x('mouseup', '1');
  };
  try {
    await running.waitFor(/e2e: rendered file drop/);
    for (let i = 0; i < 100 && !ended.includes('ready'); i++) await sleep(100);
    let from = running.mark();
    await drag(1000, 400);
    for (let i = 0; i < 50 && !ended.includes('dropped'); i++) await sleep(100);
    await sleep(1000);
    assert.deepEqual(running.lines.slice(from), [], 'a drop nothing takes does nothing');

    from = running.mark();
    await drag(300, 400);
    await running.waitFor(/e2e: dropped note\.txt 26 "hello from a dropped file\\n"$/, { from });
    assert.match(await running.waitFor(/e2e: drop texts name a file/, { from }), /false$/);
    await sleep(500);
    assert.ok(!running.lines.some((line) => /Refused|leaving the page/.test(line)), running.lines.join('\n'));
    assert.deepEqual(ended.filter((line) => line !== 'ready'), ['dropped', 'dropped']);
  } finally {
    source.stdin.end();
    await running.stop();
  }
});

test('the colour scheme follows the settings portal while the app runs', async () => {
  bundle('desktop_apis');
  const desktop = makeDesktop('scheme');
  const { bus, address } = await startBus(desktop.env);
  let running = null;
  let portal = null;
  try {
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

test('an app whose first render throws shows why in the window and ends with status 1', async () => {
  bundle('fails_to_start');
  const desktop = makeDesktop('fails');
  const running = new Running([], desktop.env);
  const line = await running.waitFor(/The app could not start: Error: the profile screen has no user/);
  assert.ok(line);
  // The component stack names the component, and the stack points into the
  // app's own file through the bundle's source map.
  await running.waitFor(/Component stack:/);
  await running.waitFor(/[@\s(]index\.jsx:\d+:\d+/);
  await sleep(1500);
  screenshot('fails_to_start');
  const { code } = await running.stop();
  assert.equal(code, 1, running.lines.join('\n'));
});

test('remote pictures: https is fetched, cleartext http is refused and the refusal printed', async () => {
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(request.url);
    response.writeHead(404);
    response.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const httpImage = `http://127.0.0.1:${server.address().port}/cleartext.png`;
  // Nothing answers https there: what matters is that the policy lets the
  // page ask, which a refusal line would deny.
  const httpsImage = `https://127.0.0.1:${server.address().port + 1}/secure.png`;
  bundle('remote_images', { EXPO_PUBLIC_HTTP_IMAGE: httpImage, EXPO_PUBLIC_HTTPS_IMAGE: httpsImage });
  const desktop = makeDesktop('images');
  const running = new Running([], desktop.env);
  try {
    await running.waitFor(/e2e: rendered images/);
    await running.waitFor(new RegExp(`Refused by the content security policy \\(img-src\\): ${httpImage.replace(/[.]/g, '\\.')}`));
    await sleep(1000);
    assert.ok(!running.lines.some((line) => line.includes('Refused') && line.includes(httpsImage)), running.lines.join('\n'));
    assert.deepEqual(requests, [], 'the refused picture is never requested');
  } finally {
    await running.stop();
    server.close();
  }
});
