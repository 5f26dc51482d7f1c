// The real window for end-to-end tests of apps: the built executable and its
// libraries copied into a layout of the test's own (whose Bundle the test
// fills), started under a private Xvfb on a
// desktop of the test's own, and read through the lines it prints.
//
// Everything the app could reach outside is private to the test: its
// runtime folder (so it is the main instance), its home with its data,
// config, cache and state folders (never the developer's, nor those of a
// suite running beside it), and a desktop whose default handler for
// http/https/mailto records the address instead of opening a browser.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

// Generous: the machine may be busy, and a first WebKit start is slow.
export const kWait = 60_000;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Always a display of its own: the tests press at screen positions, and
// another suite's window on a shared display (ctest runs suites side by
// side) would take the press.
function startXvfb() {
  return new Promise((resolve, reject) => {
    // -noreset: by default Xvfb resets itself whenever its last client leaves
    // (an app the test stopped), and a client that connects meanwhile (the
    // next one the test starts) cannot open the display.
    const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-noreset'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    let number = '';
    server.stdio[3].on('data', (chunk) => {
      number += chunk.toString();
      if (number.includes('\n')) resolve({ display: `:${number.trim()}`, server });
    });
    server.on('exit', () => reject(new Error('Xvfb did not start')));
  });
}

// A D-Bus daemon of the test's own (a session bus, or the bus `config`
// describes), in the environment given; resolves once it says its address.
export function startBus(env, { config = null } = {}) {
  const bus = spawn('dbus-daemon', [config ? `--config-file=${config}` : '--session', '--nofork', '--print-address=1'], {
    env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let text = '';
    bus.stdout.on('data', (chunk) => {
      text += chunk.toString();
      if (text.includes('\n')) resolve({ bus, address: text.trim() });
    });
    bus.on('exit', () => reject(new Error('dbus-daemon did not start')));
  });
}

export class ShellSession {
  // `name` prefixes the session's temporary folder. `executable`: another
  // build of the shell in place of buildDir's (the developer build).
  static async start(buildDir, name, { executable = null } = {}) {
    const { display, server } = await startXvfb();
    const root = mkdtempSync(path.join(tmpdir(), `tavrone-${name}-`));
    const layout = path.join(root, 'app');
    mkdirSync(layout);
    for (const file of readdirSync(buildDir)) {
      if (file === 'tavrone' || file.endsWith('.so') || file === 'tavrone.png') {
        copyFileSync(path.join(buildDir, file), path.join(layout, file));
      }
    }
    if (executable) copyFileSync(executable, path.join(layout, 'tavrone'));
    chmodSync(path.join(layout, 'tavrone'), 0o755);
    return new ShellSession(display, server, root, layout);
  }

  constructor(display, server, root, layout) {
    this.display = display;
    this.server = server;
    this.root = root;
    this.layout = layout;
    this.bundleFile = path.join(layout, 'Bundle', 'index.windows.bundle');
  }

  end() {
    if (this.server) this.server.kill();
    rmSync(this.root, { recursive: true, force: true });
  }

  clearBundle() {
    rmSync(path.join(this.layout, 'Bundle'), { recursive: true, force: true });
  }

  // A desktop of the test's own: folders, and a default handler that records.
  makeDesktop(name) {
    const base = mkdtempSync(path.join(this.root, `${name}-`));
    const dirs = {
      runtime: path.join(base, 'runtime'),
      data: path.join(base, 'data'),
      config: path.join(base, 'config'),
      cache: path.join(base, 'cache'),
      state: path.join(base, 'state'),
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
      DISPLAY: this.display,
      HOME: base,
      XDG_RUNTIME_DIR: dirs.runtime,
      XDG_DATA_HOME: dirs.data,
      XDG_CONFIG_HOME: dirs.config,
      XDG_CACHE_HOME: dirs.cache,
      XDG_STATE_HOME: dirs.state,
      // The system's folders stay (MIME types, icons); the recorder is the
      // default through mimeapps.list.
      XDG_DATA_DIRS: `${dirs.system}:/usr/local/share:/usr/share`,
      GSETTINGS_BACKEND: 'memory',
      NO_AT_BRIDGE: '1',
    };
    // GTK's own theme, light unless a portal says otherwise.
    delete env.GTK_THEME;
    delete env.DBUS_SESSION_BUS_ADDRESS;
    return { dirs, env, opened: () => (existsSync(dirs.opened) ? readFileSync(dirs.opened, 'utf8') : '') };
  }

  launch(args, env) {
    return new Running(path.join(this.layout, 'tavrone'), args, env, this.display);
  }

  x(...args) {
    return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: this.display } }).toString();
  }

  geometry(window) {
    const shell = this.x('getwindowgeometry', '--shell', window);
    const value = (name) => Number(new RegExp(`${name}=(-?\\d+)`).exec(shell)[1]);
    return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
  }

  // The window's area of the screen (Xvfb has no window manager: the window
  // sits at the top left).
  screenshot(file) {
    mkdirSync(path.dirname(file), { recursive: true });
    spawnSync('import', ['-window', 'root', '-crop', '1280x860+0+0', '+repage', file], {
      env: { ...process.env, DISPLAY: this.display },
    });
  }
}

export class Running {
  constructor(executable, args, env, display) {
    this.display = display;
    this.lines = [];
    this.waiters = [];
    this.process = spawn(executable, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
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
      env: { ...process.env, DISPLAY: this.display },
    });
    return result.stdout.toString().split('\n').filter(Boolean);
  }

  // `closing`: the app closes its own window; wait for that first, so what
  // it stored is written out as on a user's close.
  async stop({ closing = false } = {}) {
    if (closing) await Promise.race([this.exited, sleep(kWait)]);
    if (this.process.exitCode == null && this.process.signalCode == null) this.process.kill('SIGTERM');
    return this.exited;
  }
}
