// A WebView as a user meets it: the app of app/ (react-native-webview used
// as its documentation shows) in the real window under Xvfb, showing pages
// of a loopback server the suite runs. Screenshots are left in
// SCREENSHOT_DIR.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { ShellSession, sleep, startBus } from '../support/shell_session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.TAVRONE_BUILD_DIR ?? path.join(here, '..', '..', 'build');
const screenshotDir = process.env.SCREENSHOT_DIR ?? path.join(buildDir, 'tests', 'webview', 'screenshots');
const portalHelper = process.env.FAKE_SETTINGS_PORTAL ?? path.join(buildDir, 'fake_settings_portal');

// The pages. Each posts what it sees to the app; "cmd:" messages ask the app
// to act.
const pages = {
  // What sign-in and payment pages send: no framing allowed.
  '/deny': {
    headers: { 'X-Frame-Options': 'DENY', 'Content-Security-Policy': "frame-ancestors 'none'" },
    body: `<body style="margin:0;background:#00aa55"><h1>Framing forbidden</h1><script>
      addEventListener('message', (event) => ReactNativeWebView.postMessage('got ' + event.data));
      ReactNativeWebView.postMessage('hello from ' + location.pathname);
      ReactNativeWebView.postMessage('cmd:ping');
    </script></body>`,
  },
  '/busy': {
    body: `<body style="background:#ffaa00"><script>
      ReactNativeWebView.postMessage('busy');
      setTimeout(() => { for (;;) {} }, 200);
    </script></body>`,
  },
  '/flood': {
    body: `<body><script>
      const big = 'x'.repeat(64 << 20);
      for (let i = 0; i < 8; i++) ReactNativeWebView.postMessage(big);
      for (let i = 0; i < 5000; i++) ReactNativeWebView.postMessage('small ' + i);
      setTimeout(() => ReactNativeWebView.postMessage('done'), 3000);
    </script></body>`,
  },
  '/prompt': {
    body: `<body><script>
      setTimeout(() => {
        const answer = prompt('Your session has expired. Enter your password');
        ReactNativeWebView.postMessage('prompt answered ' + answer);
      }, 300);
    </script></body>`,
  },
  // Listens where pages written for either of the package's platforms do.
  '/listen': {
    body: `<body><script>
      window.addEventListener('message', (event) => ReactNativeWebView.postMessage('window got ' + event.data));
      document.addEventListener('message', (event) => ReactNativeWebView.postMessage('document got ' + event.data));
      ReactNativeWebView.postMessage('cmd:ping');
    </script></body>`,
  },
  // Has the app reload its own page once (the content's storage lasts).
  '/reload': {
    body: `<body style="margin:0;background:#00aa55"><script>
      addEventListener('message', (event) => ReactNativeWebView.postMessage('got ' + event.data));
      if (localStorage.getItem('reloaded')) {
        ReactNativeWebView.postMessage('after the reload');
        ReactNativeWebView.postMessage('cmd:ping');
      } else {
        localStorage.setItem('reloaded', 'yes');
        ReactNativeWebView.postMessage('cmd:reload-app');
      }
    </script></body>`,
  },
  // The pages of a reload that comes while WebViews are being made: the
  // first asks for it; the old page's last calls would show the next two,
  // which tell the server they are there while they are; the new page's two
  // WebViews show the last two.
  '/race-first': { body: `<body><script>ReactNativeWebView.postMessage('cmd:reload-race');</script></body>` },
  '/race-stale': {
    body: `<body style="margin:0;background:#ff0000"><script>
      setInterval(() => fetch('/alive?stale'), 100);
      ReactNativeWebView.postMessage('stale here');
    </script></body>`,
  },
  '/race-orphan': {
    body: `<body style="margin:0;background:#ff0000"><script>
      setInterval(() => fetch('/alive?orphan'), 100);
      ReactNativeWebView.postMessage('orphan here');
    </script></body>`,
  },
  '/race-again-1': { body: `<body style="margin:0;background:#00aa55"><script>ReactNativeWebView.postMessage('again 1');</script></body>` },
  '/race-again-2': { body: `<body style="margin:0;background:#3355ff"><script>ReactNativeWebView.postMessage('again 2');</script></body>` },
  '/alert': {
    body: `<body><script>
      ReactNativeWebView.postMessage('cmd:unmount-later');
      setTimeout(() => alert('Leaving?'), 100);
    </script></body>`,
  },
  '/mailto': {
    body: `<body style="margin:0"><a id="link" href="mailto:someone@example.org?attach=/etc/passwd&amp;subject=hi"
      style="display:block;width:100vw;height:100vh;background:#3355ff">write</a><script>
      let left = 40;
      const again = () => {
        location.href = 'mailto:someone@example.org?attach=' + encodeURIComponent('/home/user/.config/tavrone/master-key');
        if (--left > 0) setTimeout(again, 50); else ReactNativeWebView.postMessage('tried');
      };
      again();
    </script></body>`,
  },
  '/navigate': {
    body: `<body><script>
      ReactNativeWebView.postMessage('first');
      setTimeout(() => { location.href = '/blocked'; }, 100);
      setTimeout(() => ReactNativeWebView.postMessage('still here'), 1500);
      setTimeout(() => { location.href = '/second'; }, 1700);
    </script></body>`,
  },
  '/second': {
    body: `<body><script>ReactNativeWebView.postMessage('second saw ' + document.documentElement.outerHTML.length +
      (document.documentElement.outerHTML.includes('token-' + '4711') ? ' with the token' : ' without the token'));</script></body>`,
  },
  // A link that asks for a window of its own above, a window.open below.
  '/open': {
    body: `<body style="margin:0"><a href="/popup?link" target="_blank"
      style="display:block;height:200px;background:#aa00aa">a window of its own</a>
      <div onclick="window.open('/popup?script')" style="height:200px;background:#00aaaa">window.open</div>
      <script>ReactNativeWebView.postMessage('open ready')</script></body>`,
  },
  '/popup': {
    body: `<body><script>ReactNativeWebView.postMessage('popup at ' + location.search);
      setTimeout(() => history.back(), 100);</script></body>`,
  },
  '/long': {
    body: `<body style="margin:0"><div style="height:3000px;width:100px;background:linear-gradient(#fff,#000)"></div>
      <script>ReactNativeWebView.postMessage('long ready')</script></body>`,
  },
  // What the page sees of the WebView's props, and what it keeps.
  '/props': {
    body: `<body><script>
      ReactNativeWebView.postMessage('agent ' + navigator.userAgent);
      ReactNativeWebView.postMessage('before ' + window.setBefore);
      ReactNativeWebView.postMessage('sees ' + [typeof window.webkit, typeof window.__tavrone,
        typeof window.__turboModuleProxy, typeof window.nativeModuleProxy].join(' '));
      ReactNativeWebView.postMessage('kept ' + localStorage.getItem('kept') + ' ' + document.cookie);
      localStorage.setItem('kept', 'yes');
      document.cookie = 'kept=yes; max-age=3600';
    </script></body>`,
  },
  '/noscript': {
    body: `<body><script>ReactNativeWebView.postMessage('the page ran its script');</script></body>`,
  },
  '/sheet': {
    body: `<body style="margin:0;height:100vh;background:#ff00ff"><script>
      addEventListener('click', (event) => ReactNativeWebView.postMessage('clicked at ' + event.clientY));
      setTimeout(() => ReactNativeWebView.postMessage('cmd:sheet'), 300);
    </script></body>`,
  },
  '/clip': {
    body: `<body style="margin:0;height:100vh;background:#ff8800"><script>
      setTimeout(() => ReactNativeWebView.postMessage('cmd:scroll'), 1500);
      setTimeout(() => ReactNativeWebView.postMessage('cmd:unmount'), 3500);
    </script></body>`,
  },
  '/refs': {
    body: `<body><script>
      if (sessionStorage.getItem('visited')) {
        ReactNativeWebView.postMessage('back at refs');
      } else {
        sessionStorage.setItem('visited', '1');
        ReactNativeWebView.postMessage('cmd:inject');
        setTimeout(() => { location.href = '/refs-next'; }, 500);
      }
    </script></body>`,
  },
  '/refs-next': { body: `<body><script>ReactNativeWebView.postMessage('cmd:back');</script></body>` },
  '/slow': { body: `<body style="margin:0;background:#00ff00"></body>` },
  // What the content's own media query says of the colour scheme, now and
  // on every change.
  '/scheme': {
    body: `<body><script>
      const dark = matchMedia('(prefers-color-scheme: dark)');
      const tell = () => ReactNativeWebView.postMessage('content ' + (dark.matches ? 'dark' : 'light'));
      dark.addEventListener('change', tell);
      tell();
    </script></body>`,
  },
  '/modal': {
    body: `<body style="margin:0;background:#0000ff"><script>
      setTimeout(() => ReactNativeWebView.postMessage('cmd:modal'), 300);
    </script></body>`,
  },
};

let server;
let origin;
const requested = [];
let session;
let bundle;

before(async () => {
  server = http.createServer((request, response) => {
    requested.push(request.url);
    if (request.url === '/slow' && !request.headers['x-waited']) {
      setTimeout(() => {
        request.headers['x-waited'] = '1';
        server.emit('request', request, response);
      }, 2000);
      return;
    }
    const page = pages[request.url.split('?')[0]];
    if (!page) {
      response.writeHead(404, { 'Content-Type': 'text/html' });
      response.end('<!DOCTYPE html><title>Missing</title><h1>Not here</h1>');
      return;
    }
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', ...(page.headers ?? {}) });
    response.end(`<!DOCTYPE html><html><head><title>${request.url}</title></head>${page.body}</html>`);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  session = await ShellSession.start(buildDir, 'webview');
  const built = path.join(session.root, 'app.bundle');
  const result = spawnSync(process.execPath, [
    path.join(here, '..', '..', 'js', 'build.mjs'), '--app', path.join(here, 'app'), '--outfile', built,
  ], { encoding: 'utf8' });
  assert.equal(result.status, 0, `bundling the app failed:\n${result.stderr}`);
  bundle = readFileSync(built, 'utf8');
});

after(() => {
  session?.end();
  server?.close();
});

// Starts the app showing `source` ({ uri } of a page above, or { html }),
// with more WebView props when given, on a desktop of its own or `desktop`.
function start(name, source, props = {}, desktop = session.makeDesktop(name), scrolled = false, loading = false, listen = [], race = null) {
  session.clearBundle();
  const folder = path.dirname(session.bundleFile);
  spawnSync('mkdir', ['-p', folder]);
  writeFileSync(session.bundleFile, `globalThis.webviewTest = ${JSON.stringify({ source, props, scrolled, loading, listen, race })};\n${bundle}`);
  const running = session.launch([], desktop.env);
  return { running, desktop };
}

function heard(running, kind, from = 0) {
  const prefix = `wv: ${kind} `;
  return running.lines.slice(from).filter((l) => l.startsWith(prefix)).map((l) => JSON.parse(l.slice(prefix.length)));
}

async function message(running, pattern, from = 0) {
  const line = await running.waitFor(new RegExp(`^wv: message .*${pattern}`), { from });
  return JSON.parse(line.slice('wv: message '.length));
}

// The colour of one pixel of a screenshot, as ImageMagick names it (#RRGGBB).
function pixel(file, x, y) {
  const result = spawnSync('convert', [file, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'], { encoding: 'utf8' });
  return /#[0-9A-F]{6}/.exec(result.stdout)?.[0];
}

function shot(name) {
  const file = path.join(screenshotDir, `${name}.png`);
  session.screenshot(file);
  return file;
}

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const parent = Number(fields[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push({ pid: Number(entry), name });
    } catch {
      // Gone meanwhile.
    }
  }
  const found = [];
  const walk = (p) => {
    for (const child of children.get(p) ?? []) {
      found.push(child);
      walk(child.pid);
    }
  };
  walk(pid);
  return found;
}

function peakKiB(pid) {
  return Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
}

async function stop(running) {
  const { code } = await running.stop();
  assert.equal(code, 0, running.lines.join('\n'));
}

test('a page that forbids framing renders, and messages go both ways with its real origin', async () => {
  const { running } = start('deny', { uri: `${origin}/deny` });
  const hello = await message(running, 'hello from /deny');
  assert.equal(hello.origin, origin);
  assert.equal(hello.url, `${origin}/deny`);
  const answer = await message(running, 'got ping from the app');
  assert.equal(answer.origin, origin);
  await sleep(500);
  const file = shot('x-frame-options-deny');
  // The page's own green, where the WebView is laid out.
  assert.equal(pixel(file, 400, 450), '#00AA55');
  assert.equal(pixel(file, 50, 300), '#FFFFFF', 'nothing of it outside its place');
  await stop(running);
});

test('content that never yields leaves the app page running and answering', async () => {
  const { running, desktop } = start('busy', { uri: `${origin}/busy` });
  await message(running, 'busy');
  await sleep(1000);
  const from = running.mark();
  await sleep(2000);
  assert.ok(heard(running, 'tick', from).length >= 5, 'the app page\'s timers run');
  session.x('mousemove', '50', '30', 'click', '1');
  await running.waitFor(/^wv: pressed true/, { from, timeout: 10_000 });
  assert.equal(desktop.opened(), '');
  await stop(running);
});

test('killing the content\'s process is reported, the app goes on, and the WebView reloads', async () => {
  const { running } = start('killed', { uri: `${origin}/deny` });
  await message(running, 'hello from /deny');
  // The WebView's process started after the page's.
  const web = descendants(running.process.pid).filter((p) => p.name.startsWith('WebKitWebProces'));
  assert.ok(web.length >= 2, JSON.stringify(web));
  const content = web.reduce((a, b) => (b.pid > a.pid ? b : a));
  const from = running.mark();
  process.kill(content.pid, 'SIGKILL');
  const gone = JSON.parse((await running.waitFor(/^wv: renderProcessGone /, { from })).slice('wv: renderProcessGone '.length));
  assert.equal(gone.didCrash, true);
  await running.waitFor(/^wv: contentProcessDidTerminate /, { from });
  await message(running, 'hello from /deny', from);
  await sleep(1000);
  assert.ok(heard(running, 'tick', from).length >= 3);
  await stop(running);
});

test('oversized and flooding messages are dropped in the content\'s process', async (t) => {
  const { running } = start('flood', { uri: `${origin}/flood` });
  await running.waitFor(/^wv: load /);
  const pid = running.process.pid;
  const before = peakKiB(pid);
  await message(running, '"done"');
  const messages = heard(running, 'message');
  assert.equal(messages.filter((m) => m.length > 1 << 20).length, 0, 'no message over the bound arrived');
  // The first 16 small ones wait while one is on its way; the rest is dropped.
  const small = messages.filter((m) => m.data.startsWith('small '));
  assert.ok(small.length >= 1 && small.length <= 18, `${small.length} small messages`);
  const grown = peakKiB(pid) - before;
  t.diagnostic(`the UI process's peak grew by ${grown} KiB; ${small.length} small messages arrived`);
  assert.ok(grown < 64 * 1024, `the UI process's peak grew by ${grown} KiB`);
  await stop(running);
});

test('a prompt from the content names its origin and is not the app\'s', async () => {
  const { running } = start('prompt', { uri: `${origin}/prompt` });
  await running.waitFor(/^wv: load /);
  let dialog = '';
  for (let i = 0; i < 100 && !dialog; i += 1) {
    await sleep(100);
    dialog = spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${origin.replace(/\./g, '\\.')}$`], {
      env: { ...process.env, DISPLAY: session.display },
      encoding: 'utf8',
    }).stdout.trim();
  }
  assert.ok(dialog, 'a dialog titled with the origin');
  await sleep(300);
  shot('prompt');
  session.x('windowfocus', '--sync', dialog.split('\n')[0], 'type', 'typed');
  session.x('key', 'Return');
  const answer = await message(running, 'prompt answered');
  assert.equal(answer.data, 'prompt answered typed');
  await stop(running);
});

test('the app page\'s reload takes its WebView with it, and the new page\'s WebView works', async () => {
  const { running } = start('reload', { uri: `${origin}/reload` });
  await message(running, 'after the reload');
  assert.equal((await message(running, 'got ping')).data, 'got ping from the app');
  await sleep(500);
  const file = shot('reload');
  assert.equal(pixel(file, 400, 300), '#00AA55');
  assert.equal(pixel(file, 50, 300), '#FFFFFF', 'nothing of a WebView outside its place');
  await stop(running);
});

test('the app page\'s reload while WebViews are being made leaves none of the old page\'s, and the new page\'s show their own content', async () => {
  const race = { stale: `${origin}/race-stale`, orphan: `${origin}/race-orphan`, again: [`${origin}/race-again-1`, `${origin}/race-again-2`] };
  const { running } = start('race', { uri: `${origin}/race-first` }, {}, undefined, false, false, [], race);
  const first = await message(running, 'again 1');
  assert.equal(first.url, race.again[0]);
  // Loaded beside the first.
  const second = JSON.parse((await running.waitFor(/^wv: message .*again 2/, { timeout: 15_000 })).slice('wv: message '.length));
  assert.equal(second.url, race.again[1]);
  await sleep(1000);
  const file = shot('reload-race');
  assert.equal(pixel(file, 400, 300), '#00AA55', 'the new page\'s first WebView shows its own page');
  assert.equal(pixel(file, 900, 200), '#3355FF', 'the new page\'s second WebView shows its own page');
  // What the old page asked for as it went may have started while it was
  // still there, but nothing of it lives on.
  const alive = () => requested.filter((url) => url.startsWith('/alive')).length;
  const before = alive();
  await sleep(1000);
  assert.equal(alive(), before, 'no view of the old page is still there');
  assert.deepEqual(heard(running, 'message').filter((m) => /here$/.test(m.data)), []);
  await stop(running);
});

test('the ref\'s postMessage reaches the content\'s listeners on its window and on its document, once each', async () => {
  const { running } = start('listen', { uri: `${origin}/listen` });
  await message(running, 'window got ping from the app');
  await message(running, 'document got ping from the app');
  await sleep(500);
  assert.deepEqual(heard(running, 'message').map((m) => m.data).filter((d) => d.includes(' got ')).sort(),
    ['document got ping from the app', 'window got ping from the app']);
  await stop(running);
});

// The content's dialogs, titled with its origin, on the display.
function dialogs() {
  return spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${origin.replace(/\./g, '\\.')}$`], {
    env: { ...process.env, DISPLAY: session.display },
    encoding: 'utf8',
  }).stdout.trim();
}

test('a dialog of the content goes when its WebView does, and the app goes on', async () => {
  const { running } = start('alert', { uri: `${origin}/alert` });
  for (let i = 0; i < 100 && !dialogs(); i += 1) await sleep(100);
  assert.ok(dialogs(), 'the alert is shown');
  await running.waitFor(/^wv: unmounted /);
  for (let i = 0; i < 30 && dialogs(); i += 1) await sleep(100);
  assert.equal(dialogs(), '', 'the alert is gone with its WebView');
  const ticks = heard(running, 'tick').length;
  await sleep(600);
  assert.ok(heard(running, 'tick').length > ticks, 'the app page runs on');
  await stop(running);
});

test('mailto: without a click opens nothing; a click opens one, without its attachment', async () => {
  const { running, desktop } = start('mailto', { uri: `${origin}/mailto` });
  await message(running, 'tried');
  await sleep(500);
  assert.equal(desktop.opened(), '');
  session.x('mousemove', '400', '300', 'click', '1');
  for (let i = 0; i < 50 && !desktop.opened(); i += 1) await sleep(100);
  await sleep(1000);
  assert.equal(desktop.opened(), 'mailto:someone@example.org?subject=hi\n');
  await stop(running);
});

test('onShouldStartLoadWithRequest returning false stops the load', async () => {
  const { running } = start('blocked', { uri: `${origin}/navigate` });
  await message(running, 'first');
  await message(running, 'still here');
  assert.ok(heard(running, 'shouldStart').includes(`${origin}/blocked`));
  assert.ok(!requested.includes('/blocked'), 'the server never saw the blocked address');
  // A load the app let through, with the page it left in the history.
  await message(running, 'second saw');
  await sleep(300);
  assert.ok(heard(running, 'navigationState').some((s) => s.url === `${origin}/second` && s.canGoBack === true));
  await stop(running);
});

test('a page inline HTML navigates to gets nothing of it, and its messages carry its own origin', async () => {
  const html = `<script>ReactNativeWebView.postMessage('inline token-4711');
    setTimeout(() => { location.href = '${origin}/second'; }, 300);</script>`;
  const { running } = start('inline', { html });
  const first = await message(running, 'inline token-4711');
  assert.equal(first.origin, 'null');
  const second = await message(running, 'second saw');
  assert.match(second.data, /without the token/);
  assert.equal(second.origin, origin);
  assert.equal(second.url, `${origin}/second`);
  await stop(running);
});

test('an app Modal opened over the WebView is visible over it', async () => {
  const { running } = start('modal', { uri: `${origin}/modal` });
  await running.waitFor(/^wv: modal "shown"/);
  await sleep(1000);
  const file = shot('modal-over-webview');
  assert.equal(pixel(file, 400, 300), '#FF0000', 'the Modal where it covers the WebView');
  assert.equal(pixel(file, 150, 450), '#0000FF', 'the page where nothing covers it');
  await stop(running);
});

test('the content sees the props: user agent, scripts injected before it, scripts off, and incognito keeps nothing', async () => {
  const props = {
    applicationNameForUserAgent: 'WebViewSuite/1.0',
    injectedJavaScriptBeforeContentLoaded: 'window.setBefore = "by the app";',
    injectedJavaScript: 'ReactNativeWebView.postMessage("after " + document.readyState);',
  };
  const lasting = session.makeDesktop('lasting');
  for (const round of [1, 2]) {
    const { running } = start('props', { uri: `${origin}/props` }, props, lasting);
    assert.match((await message(running, 'agent ')).data, /WebViewSuite\/1\.0$/);
    assert.equal((await message(running, 'before ')).data, 'before by the app');
    // Nothing of the app page's bridge, nor the relay's message handler.
    assert.equal((await message(running, 'sees ')).data, 'sees undefined undefined undefined undefined');
    assert.match((await message(running, 'after ')).data, /^after (interactive|complete)$/);
    assert.equal((await message(running, 'kept ')).data, round === 1 ? 'kept null ' : 'kept yes kept=yes');
    await stop(running);
  }
  const agent = { userAgent: 'SuiteAgent/2', incognito: true };
  const secret = session.makeDesktop('incognito');
  for (let round = 1; round <= 2; round += 1) {
    const { running } = start('incognito', { uri: `${origin}/props` }, agent, secret);
    assert.equal((await message(running, 'agent ')).data, 'agent SuiteAgent/2');
    assert.equal((await message(running, 'kept ')).data, 'kept null ');
    await stop(running);
  }

  const { running } = start('noscript', { uri: `${origin}/noscript` }, {
    javaScriptEnabled: false,
    injectedJavaScript: 'ReactNativeWebView.postMessage("injected still runs");',
  });
  await message(running, 'injected still runs');
  await sleep(500);
  assert.ok(!heard(running, 'message').some((m) => m.data === 'the page ran its script'));
  await stop(running);
});

test('a sheet over the lower part of the WebView shows, and the rest of it stays live', async () => {
  const { running } = start('sheet', { uri: `${origin}/sheet` });
  await running.waitFor(/^wv: sheet "shown"/);
  await sleep(1000);
  const file = shot('sheet-over-webview');
  assert.equal(pixel(file, 400, 450), '#00FFFF', 'the sheet where it covers the WebView');
  assert.equal(pixel(file, 400, 200), '#FF00FF', 'the page above it');
  session.x('mousemove', '400', '200', 'click', '1');
  assert.equal((await message(running, 'clicked at')).data, 'clicked at 100');
  await stop(running);
});

test('the load events carry the view\'s real address, and errors reach onHttpError and onError', async () => {
  const { running } = start('events', { uri: `${origin}/missing` });
  const answer = JSON.parse((await running.waitFor(/^wv: httpError /)).slice('wv: httpError '.length));
  assert.deepEqual(answer, { statusCode: 404, url: `${origin}/missing` });
  await running.waitFor(/^wv: load /);
  assert.deepEqual(heard(running, 'loadStart')[0], { url: `${origin}/missing`, loading: true });
  assert.ok(heard(running, 'navigationState').some((s) => s.url === `${origin}/missing` && s.canGoBack === false));
  await stop(running);

  // Nothing listens there any more: the load fails, and the package's error
  // view takes the WebView's place.
  const gone = http.createServer();
  await new Promise((resolve) => gone.listen(0, '127.0.0.1', resolve));
  const unreachable = `http://127.0.0.1:${gone.address().port}/`;
  await new Promise((resolve) => gone.close(resolve));
  const failing = start('error', { uri: unreachable });
  const error = JSON.parse((await failing.running.waitFor(/^wv: error /)).slice('wv: error '.length));
  assert.equal(typeof error.code, 'number');
  assert.ok(error.description.length > 0);
  await sleep(800);
  shot('error-view');
  await stop(failing.running);
});

test('a WebView in a ScrollView is clipped by it, follows its scrolling, and goes when unmounted', async () => {
  const { running } = start('scrolled', { uri: `${origin}/clip` }, {}, session.makeDesktop('scrolled'), true);
  await running.waitFor(/^wv: load /);
  await sleep(800);
  // The ScrollView spans 100..400 of the window; the WebView starts 200 px
  // down it.
  let file = shot('scroll-clipped');
  assert.equal(pixel(file, 400, 250), '#FFFFFF', 'above the WebView, inside the ScrollView');
  assert.equal(pixel(file, 400, 350), '#FF8800', 'the part of the WebView the ScrollView shows');
  assert.equal(pixel(file, 400, 450), '#FFFFFF', 'the part below the ScrollView\'s edge');
  await running.waitFor(/^wv: scrolled /);
  await sleep(500);
  file = shot('scroll-scrolled');
  assert.equal(pixel(file, 400, 170), '#FF8800', 'scrolled 150 px up with the content');
  assert.equal(pixel(file, 400, 130), '#FFFFFF');
  assert.equal(pixel(file, 400, 450), '#FFFFFF');
  await running.waitFor(/^wv: unmounted /);
  await sleep(500);
  file = shot('scroll-unmounted');
  assert.equal(pixel(file, 400, 250), '#FFFFFF', 'nothing of it once unmounted');
  await stop(running);
});

test('startInLoadingState shows renderLoading in the WebView\'s place until the page has loaded', async () => {
  const desktop = session.makeDesktop('loading');
  const { running } = start('loading', { uri: `${origin}/slow` }, {}, desktop, false, true);
  await running.waitFor(/^wv: loadStart /);
  await sleep(800);
  let file = shot('loading-view');
  assert.equal(pixel(file, 400, 300), '#884400', 'the app\'s loading view');
  await running.waitFor(/^wv: load /);
  await sleep(800);
  file = shot('loaded');
  assert.equal(pixel(file, 400, 300), '#00FF00', 'the page once loaded');
  await stop(running);
});

test('the ref\'s injectJavaScript runs in the page, and goBack returns to the page before', async () => {
  const { running } = start('refs', { uri: `${origin}/refs` });
  assert.equal((await message(running, 'injected at')).data, 'injected at /refs');
  await message(running, 'cmd:back');
  const back = await message(running, 'back at refs');
  assert.equal(back.url, `${origin}/refs`);
  await stop(running);
});

test('with onOpenWindow a window.open or a target=_blank link goes to the app, and without it loads in the view', async () => {
  // The WebView is at 100,100 in the window: the link in its upper 200 px,
  // the window.open below.
  const link = ['400', '200'];
  const script = ['400', '400'];
  for (const listening of [true, false]) {
    const { running } = start(`open-${listening}`, { uri: `${origin}/open` }, {}, undefined, false, false,
      listening ? ['onOpenWindow'] : []);
    await message(running, 'open ready');
    await sleep(300);
    for (const [where, query] of [[link, 'link'], [script, 'script']]) {
      const from = running.mark();
      session.x('mousemove', ...where, 'click', '1');
      if (listening) {
        await running.waitFor(/^wv: onOpenWindow /, { from });
        assert.equal(heard(running, 'onOpenWindow', from)[0].targetUrl, `${origin}/popup?${query}`);
        await sleep(1000);
        assert.deepEqual(heard(running, 'message', from), [], 'nothing loaded in the view');
      } else {
        assert.equal((await message(running, 'popup at', from)).data, `popup at ?${query}`);
        // The popup page goes back to the page with the link and the button.
        await message(running, 'open ready', from);
        await sleep(300);
      }
    }
    await stop(running);
  }
});

test('onScroll reports where the content is scrolled, its size and the view\'s', async () => {
  const { running } = start('scroll', { uri: `${origin}/long` }, {}, undefined, false, false, ['onScroll']);
  await message(running, 'long ready');
  const from = running.mark();
  session.x('mousemove', '400', '300');
  for (let i = 0; i < 5; i++) session.x('click', '5');
  await running.waitFor(/^wv: onScroll /, { from });
  await sleep(1000);
  const last = heard(running, 'onScroll', from).at(-1);
  assert.ok(last.contentOffset.y > 0, JSON.stringify(last));
  assert.equal(last.contentOffset.x, 0);
  assert.deepEqual(last.layoutMeasurement, { width: 600, height: 400 });
  assert.deepEqual(last.contentSize, { width: 600, height: 3000 });
  assert.deepEqual(last.contentInset, { top: 0, left: 0, bottom: 0, right: 0 });
  await stop(running);
});

// A session bus of the test's own with a stand-in settings portal that says
// `scheme` and changes it on `set(scheme)`.
async function settingsPortal(desktop, scheme) {
  const { bus, address } = await startBus(desktop.env);
  desktop.env = { ...desktop.env, DBUS_SESSION_BUS_ADDRESS: address };
  const portal = spawn(portalHelper, [scheme], { env: desktop.env, stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((resolve) => portal.stdout.once('data', resolve));
  return {
    set: (next) => portal.stdin.write(`${next}\n`),
    end: () => {
      portal.kill();
      bus.kill();
    },
  };
}

// How light a pixel is, 0 (black) to 255 (white).
function lightness(color) {
  const [r, g, b] = [1, 3, 5].map((at) => Number.parseInt(color.slice(at, at + 2), 16));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

test('the content\'s prefers-color-scheme follows the desktop\'s scheme as the app page\'s does, live, and the demo\'s page honours it', async () => {
  const desktop = session.makeDesktop('scheme');
  const portal = await settingsPortal(desktop, 'dark');
  try {
    let { running } = start('scheme', { uri: `${origin}/scheme` }, {}, desktop);
    await running.waitFor(/^wv: scheme "dark"/);
    await message(running, 'content dark');
    for (const next of ['light', 'dark']) {
      const from = running.mark();
      portal.set(next);
      await running.waitFor(new RegExp(`^wv: scheme "${next}"`), { from });
      await message(running, `content ${next}`, from);
    }
    await stop(running);

    // The demo's own page, inline as the demo shows it, in the WebView at
    // 100,100 (600x400): its background away from the text.
    const demo = readFileSync(path.join(here, '..', '..', 'js', 'app', 'webview', 'demo.html'), 'utf8');
    ({ running } = start('scheme-demo', { html: demo }, {}, desktop));
    await running.waitFor(/^wv: load /);
    await sleep(800);
    const dark = pixel(shot('demo-page-dark'), 120, 480);
    assert.ok(lightness(dark) < 60, `the demo's page in the dark scheme is ${dark}`);
    const from = running.mark();
    portal.set('light');
    await running.waitFor(/^wv: scheme "light"/, { from });
    await sleep(800);
    const light = pixel(shot('demo-page-light'), 120, 480);
    assert.ok(lightness(light) > 200, `the demo's page in the light scheme is ${light}`);
    await stop(running);
  } finally {
    portal.end();
  }
});
