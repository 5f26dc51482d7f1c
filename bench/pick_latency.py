#!/usr/bin/env python3
"""How long a picked photo takes to reach the script, and whether the window
stays responsive meanwhile.

Runs the real application (the build folder's executable and libraries, in a
layout of their own) with a plain-script bundle that calls pick(0), picks a
4000x3000 camera-like JPEG in GTK's own file chooser with xdotool, and
measures, over several runs (the photo in the user's pictures folder, where
the chooser opens; --confirm says how the user confirms it: its name typed
into the location field and Return, Return on its selected row, or a
double-click on the row):

- the time from confirming the chooser (the Return key press or the
  double-click reaching the application, as the preloaded probe sees it) to
  the image record reaching the script (the script stamps its arrival with
  Date.now()), and the part of it after the chooser has answered;
- the UI thread's longest stall in that time, from a 5 ms GLib timeout
  preloaded into the process (ui_stall_probe.c);
- where that time goes, from the marks the platform writes with
  TAVRONE_PICK_STAGES set: the chooser's answer, the file read, the header
  read, the pixels decoded and scaled, the image encoded, and the record in
  the script (Base64, the record's text and its way into the page).

For comparison it times what a user would otherwise run to get the same
1600-pixel JPEG: vipsthumbnail and ImageMagick's convert -thumbnail, as whole
processes. Needs an X display: scripts/with-display python3 bench/pick_latency.py
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
STALL_GOAL_MS = 50.0
# The marks of one pick, in order, and what the time up to each one is.
STAGES = [
    ("confirmed", ""),
    ("closed", "confirmation to the chooser's answer"),
    ("read", "file read"),
    ("header", "format found, header read"),
    ("pixels", "decoded, scaled, upright, sRGB"),
    ("encoded", "encoded (JPEG q85)"),
    ("record", "Base64 + record into the script"),
]

BUNDLE = r"""
(async () => {
  const picker = __turboModuleProxy('TavImagePicker');
  try {
    const record = await picker.pick(0);
    const received = Date.now();
    console.log('received ' + received + ' ' + JSON.stringify(record === null ? null :
      { width: record.width, height: record.height, type: record.type, base64: record.base64.length }));
  } catch (e) {
    console.log('rejected ' + e.code + ' ' + e.message);
  }
  window.close();
})();
"""


def sh(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout.strip()


def camera_like_jpeg(path):
    # Noise over a gradient: what makes real photos expensive to decode.
    sh("convert", "-size", "4000x3000", "gradient:navy-orange", "-attenuate", "0.5", "+noise", "Gaussian",
       "-quality", "92", str(path))


def build_probe(work):
    probe = work / "ui_stall_probe.so"
    flags = sh("pkg-config", "--cflags", "--libs", "glib-2.0").split()
    sh("cc", "-O2", "-shared", "-fPIC", str(HERE / "ui_stall_probe.c"), "-o", str(probe), *flags, "-ldl")
    return probe


def make_layout(build, work):
    app = work / "app"
    (app / "Bundle").mkdir(parents=True)
    shutil.copy2(build / "tavrone", app / "tavrone")
    for library in build.glob("*.so"):
        shutil.copy2(library, app / library.name)
    (app / "Bundle" / "index.windows.bundle").write_text(BUNDLE)
    return app


def one_run(app, probe, photo, work, index, confirm):
    home = work / f"home{index}"
    (home / ".config").mkdir(parents=True)
    (home / ".config" / "user-dirs.dirs").write_text('XDG_PICTURES_DIR="$HOME/Pictures"\n')
    (home / "Pictures").mkdir()
    # Where a user keeps photos and where the chooser opens: the name alone
    # is typed, as picking it in the list would select it.
    shutil.copy2(photo, home / "Pictures" / photo.name)
    runtime = work / f"runtime{index}"
    runtime.mkdir(mode=0o700)
    ticks = work / f"ticks{index}.txt"
    env = dict(os.environ, HOME=str(home), XDG_RUNTIME_DIR=str(runtime), GTK_USE_PORTAL="0",
               GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1", LD_PRELOAD=str(probe),
               TAVRONE_STALL_PROBE_OUT=str(ticks), TAVRONE_PICK_STAGES="1")
    env.pop("XDG_CONFIG_HOME", None)
    out = open(work / f"stdout{index}", "w+")
    err = open(work / f"stderr{index}", "w")
    process = subprocess.Popen([str(app / "tavrone")], env=env, stdout=out, stderr=err)
    try:
        dialog = ""
        deadline = time.time() + 60
        while not dialog and time.time() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid),
                                    "--name", "^Open$"], capture_output=True, text=True).stdout.split()
            dialog = found[-1] if found else ""
            time.sleep(0.1)
        if not dialog:
            raise RuntimeError("the file chooser did not appear: " + (work / f"stderr{index}").read_text()[-2000:])
        time.sleep(1.5)
        sh("xdotool", "windowfocus", "--sync", dialog)
        time.sleep(0.5)
        if confirm == "typed":
            sh("xdotool", "key", "ctrl+l")
            time.sleep(0.3)
            sh("xdotool", "type", "--delay", "5", photo.name)
            time.sleep(0.5)
            confirmed = time.time() * 1000.0
            sh("xdotool", "key", "Return")
        elif confirm == "row":
            # The photo is the folder's only file: Down puts the cursor on it.
            sh("xdotool", "key", "Down")
            time.sleep(0.5)
            confirmed = time.time() * 1000.0
            sh("xdotool", "key", "Return")
        else:
            # The first row of the list, right of the places sidebar.
            sh("xdotool", "mousemove", "--window", dialog, "300", "101")
            time.sleep(0.5)
            confirmed = time.time() * 1000.0
            sh("xdotool", "click", "--repeat", "2", "--delay", "60", "1")
        process.wait(timeout=120)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    out.seek(0)
    line = next((l for l in out.read().splitlines() if l.startswith("received ")), None)
    if not line:
        raise RuntimeError("no record reached the script")
    _, received, record = line.split(" ", 2)
    received = float(received)
    record = json.loads(record)
    if record["width"] != 4000 or record["type"] != "image/jpeg":
        raise RuntimeError(f"unexpected record {record}")
    # The Return key as the application received it, when the probe saw it;
    # the UI process is the one that saw the key.
    lines = []
    for written in sorted(work.glob(ticks.name + ".*")):
        lines = written.read_text().splitlines()
        if any(l.startswith(("key ", "click ")) for l in lines):
            break
    event = "click " if confirm == "double-click" else "key "
    pressed = [float(l.split()[1]) for l in lines if l.startswith(event) and float(l.split()[1]) >= confirmed - 5]
    # A double-click confirms with its second press.
    if confirm == "double-click":
        pressed = pressed[1:]
    if pressed:
        confirmed = pressed[0]
    marks = {"confirmed": confirmed}
    for text in (work / f"stderr{index}").read_text().splitlines():
        if text.startswith("tavrone-pick-stage "):
            _, stage, at = text.split()
            marks.setdefault(stage, float(at))
    marks["record"] = received
    stall = 0.0
    for tick in lines:
        fields = tick.split()
        # A line cut short by the process ending is no tick.
        if len(fields) != 2 or not fields[0][0].isdigit():
            continue
        at, gap = map(float, fields)
        # A tick that ends inside the window measures a stall inside it.
        if confirmed <= at <= received + 5:
            stall = max(stall, gap)
    return received - confirmed, stall, marks


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, capture_output=True)
    return (time.perf_counter() - start) * 1000.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=str(HERE.parent / "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--confirm", choices=["typed", "row", "double-click"], default="typed",
                        help="how the user confirms the chooser (default: the name typed, then Return)")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("needs an X display: scripts/with-display python3 bench/pick_latency.py")

    with tempfile.TemporaryDirectory(prefix="tavrone-pick-bench-") as folder:
        work = Path(folder)
        photo = work / "photo.jpg"
        camera_like_jpeg(photo)
        probe = build_probe(work)
        app = make_layout(Path(args.build), work)

        latencies, answered, stalls, stages = [], [], [], {}
        for index in range(args.runs):
            latency, stall, marks = one_run(app, probe, photo, work, index, args.confirm)
            latencies.append(latency)
            if "closed" in marks:
                answered.append(marks["record"] - marks["closed"])
            stalls.append(stall)
            previous = None
            steps = []
            for name, _ in STAGES:
                if name in marks and previous in marks:
                    stages.setdefault(name, []).append(marks[name] - marks[previous])
                    steps.append(f"{marks[name] - marks[previous]:.0f}")
                previous = name if name in marks else previous
            print(f"run {index + 1}: choice to record {latency:7.1f} ms, longest UI stall {stall:5.1f} ms"
                  f" (stages {' + '.join(steps)})")

        vips = [timed(["vipsthumbnail", str(photo), "-s", "1600x1600", "-o", str(work / "v.jpg[Q=85]")])
                for _ in range(args.runs)]
        magick = [timed(["convert", str(photo), "-thumbnail", "1600x1600", "-quality", "85", str(work / "m.jpg")])
                  for _ in range(args.runs)]

    median = statistics.median(latencies)
    print()
    print(f"4000x3000 JPEG, pick(0) -> 1600x1200 JPEG + Base64, confirmed by {args.confirm}, "
          f"median of {args.runs}:")
    print(f"  choice to record in the script: {median:7.1f} ms")
    after = statistics.median(answered) if answered else None
    if after is not None:
        print(f"  chooser's answer to record:     {after:7.1f} ms")
    print(f"  longest UI thread stall:        {max(stalls):7.1f} ms (median {statistics.median(stalls):.1f}; "
          f"goal <= {STALL_GOAL_MS:.0f}: {'met' if max(stalls) <= STALL_GOAL_MS else 'NOT met'})")
    print("  stages, median ms:")
    for name, label in STAGES[1:]:
        if name in stages:
            print(f"    {label:44s} {statistics.median(stages[name]):7.1f}")
    print(f"  vipsthumbnail process:          {statistics.median(vips):7.1f} ms  "
          f"(pick / vipsthumbnail = {median / statistics.median(vips):.2f})")
    if after is not None:
        print(f"  answer to record / vipsthumbnail = {after / statistics.median(vips):.2f}")
    print(f"  convert -thumbnail process:     {statistics.median(magick):7.1f} ms  "
          f"(pick / convert = {median / statistics.median(magick):.2f})")


if __name__ == "__main__":
    main()
