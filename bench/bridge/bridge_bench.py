#!/usr/bin/env python3
"""The script bridge's speed and memory, measured in the real window.

Runs the built application (with the test package that adds TavTest.echo)
on a bench bundle (bench.js beside this file) and prints medians of one run:

  trivial call      TavTest.echo(i) there and back, per call (batches of 100)
  1 MiB string      echo of a 1 MiB string there and back
  16 MiB store      TavStore.setItem + getItem of a 16 MiB string (and each)
  peak memory       the most the application's processes (UI, web, network)
                    held above what they held just before the store phase,
                    resident set sampled every 5 ms, as a multiple of the
                    16 MiB value

next to the goals, with the load average: the machine's other work shows in
every figure. Usage: bench/bridge/bridge_bench.py [build-dir]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
VALUE = 16 << 20
GOALS = {'trivial': 0.3, 'mib': 15.0, 'store': 400.0}
PAGE = os.sysconf('SC_PAGE_SIZE')


def descendants(pid):
    children = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as stat:
                parent = int(stat.read().rsplit(')', 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def resident(pids):
    total = 0
    for pid in pids:
        try:
            with open(f'/proc/{pid}/statm') as statm:
                total += int(statm.read().split()[1]) * PAGE
        except (OSError, ValueError, IndexError):
            pass
    return total


def main():
    if not os.environ.get('DISPLAY') or subprocess.call(['xdpyinfo'], stdout=subprocess.DEVNULL,
                                                        stderr=subprocess.DEVNULL) != 0:
        os.execv(os.path.join(HERE, '..', '..', 'scripts', 'with-display'), ['with-display', sys.executable] + sys.argv)
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, '..', '..', 'build'))
    test_package = os.path.join(build, 'tests', 'react_host', 'test_package', 'ReactNativeWebView.so')
    if not os.path.exists(test_package):
        sys.exit(f'no {test_package}; build the test_react_native_webview target')

    work = tempfile.mkdtemp(prefix='tavrone-bridge-bench-')
    try:
        app = os.path.join(work, 'app')
        os.makedirs(os.path.join(app, 'Bundle'))
        shutil.copy(os.path.join(build, 'tavrone'), app)
        for name in os.listdir(build):
            if name.endswith('.so'):
                shutil.copy(os.path.join(build, name), app)
        shutil.copy(test_package, app)
        shutil.copy(os.path.join(HERE, 'bench.js'), os.path.join(app, 'Bundle', 'index.windows.bundle'))
        env = dict(os.environ, GSETTINGS_BACKEND='memory')
        for name in ('XDG_RUNTIME_DIR', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME'):
            path = os.path.join(work, name.lower())
            os.mkdir(path, 0o700)
            env[name] = path

        child = subprocess.Popen([os.path.join(app, 'tavrone')], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True)
        phase = {'name': 'before', 'baseline': 0, 'peak': 0, 'begun': 0.0}
        done = threading.Event()

        def sample():
            pids, refreshed = [child.pid], 0.0
            while not done.is_set():
                if time.monotonic() - refreshed > 0.2:
                    pids, refreshed = descendants(child.pid), time.monotonic()
                held = resident(pids)
                # The page waits 500 ms after its mark before the store phase.
                if phase['name'] == 'baseline' and time.monotonic() - phase['begun'] > 0.45:
                    phase['name'] = 'store'
                if phase['name'] == 'baseline':
                    phase['baseline'] = max(phase['baseline'], held)
                elif phase['name'] == 'store':
                    phase['peak'] = max(phase['peak'], held)
                time.sleep(0.005)

        sampler = threading.Thread(target=sample)
        sampler.start()
        results = {}
        for line in child.stdout:
            if not line.startswith('bench:'):
                continue
            key, _, value = line[len('bench:'):].strip().partition(' ')
            if key == 'store-begin':
                phase['begun'] = time.monotonic()
                phase['name'] = 'baseline'
            elif key == 'store-end':
                phase['name'] = 'after'
            elif key == 'error':
                child.kill()
                child.wait()
                done.set()
                sampler.join()
                sys.exit('the bench bundle failed: ' + value)
            else:
                results[key] = float(value)
        status = child.wait()
        done.set()
        sampler.join()
        if status != 0:
            sys.exit(f'the app ended with status {status} before the bench was done')
    finally:
        shutil.rmtree(work, ignore_errors=True)

    load = os.getloadavg()
    print(f'script bridge, medians of one run (load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f})')
    rows = [('trivial call there and back', 'trivial', 'ms', 3),
            ('1 MiB string there and back', 'mib', 'ms', 1),
            ('setItem + getItem, 16 MiB', 'store', 'ms', 0)]
    for label, key, unit, digits in rows:
        value = results.get(key)
        if value is None:
            print(f'  {label:32} missing')
            continue
        print(f'  {label:32} {value:9.{digits}f} {unit}   goal {GOALS[key]:g} {unit}   ratio {value / GOALS[key]:.2f}')
    print(f'    of which setItem {results.get("set", 0):.0f} ms, getItem {results.get("get", 0):.0f} ms')
    if phase['peak'] and phase['baseline']:
        extra = max(0, phase['peak'] - phase['baseline'])
        print(f'  peak memory above the value      {extra / VALUE:9.2f} x the value ({extra >> 20} MiB over '
              f'{phase["baseline"] >> 20} MiB)   goal 4 x')


if __name__ == '__main__':
    main()
