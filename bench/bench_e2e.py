#!/usr/bin/env python3
"""make bench-e2e: one 256 MiB update under Wine, side by side with the limits it is measured against.

The package holds files of 192, 48 and 16 MiB of random bytes. Each round installs it into a fresh
copy of an old install folder with
  (a)  the real updater.exe, its consent question and done message answered by the e2e driver;
  (b)  the headless runner run-update.exe (the same update code without a window);
  (c)  copy_baseline.exe: the same bytes from the same package file in 1 MiB ReadFile/WriteFile
       chunks into temporary files, moved over the targets; no checksum, no window;
  (e)  copy_baseline.exe --dialog: (c) showing the updater's own dialog, setting its label and bars
       and draining the message queue where the updater does: the limit for a program that must
       move its bar after every chunk, which leaves the checksum as the difference to (a);
  (d)  an NSIS installer of the same files with its progress page: stored (SetCompress off),
       CRCCheck on, closing itself at the end.
(a) and (b) flush every staged file and the record and so survive a power loss; (a0) and (b0) are
the same programs built with flushes that do nothing, and (cf) and (ef) are (c) and (e) flushing
every file (a durable plain copy), so that both pairs of ratios compare like with like.
A first round warms the page cache and is not counted; the rounds rotate the order of the variants.
The prefix is the benchmark's own, with Wine's theme off (ThemeActive=0), as a program without a
common-controls 6 manifest is drawn on Windows: Wine's themed bar costs 1-2 ms a repaint.

Two clocks:
- files: from the birth of the first file the run creates (a temporary file, whose inode the later
  rename keeps) to the last change in the install folder. For (a) this leaves out the time the
  driver takes to notice and answer the windows. Not given for (d): NSIS writes over the old files
  in place, so no file is born, and its CRC pass over the whole installer comes before any write.
- process: launch to exit of the Wine process, less the launch and exit of a program that does
  nothing (measured in the same round). Not given for (a), whose process waits for the driver.
Times are medians over the rounds; ratios are paired (the ratio within each round), their median
with the range over the rounds. Also the updater's peak memory (VmHWM of its Wine process) and how
much of it the run added.
"""
import argparse
import hashlib
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")
PACKAGE_OFFSET = 0x20000
FILES = [("data192.arc", 192), ("data48.arc", 48), ("data16.arc", 16)]
OLD_RECORD = b"game.exe\n\x00"
UPDATER_NAME = "bench-updater.exe"  # unique, so that its Wine process can be found in /proc
UNFLUSHED_NAME = "bench-unflushed.exe"
THEME_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(program, *args):
    """Runs a Windows program to its end; (status, output, seconds from launch to exit)."""
    start = time.perf_counter()
    done = subprocess.run([WINE_RUN, program, *args], capture_output=True, stdin=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    return done.returncode, (done.stdout + done.stderr).decode("utf-8", "replace"), seconds


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 22), b""):
            h.update(block)
    return h.hexdigest()


def package_entries(path):
    """(name, file offset, size) of every entry of an updater file's package, in directory order."""
    with open(path, "rb") as f:
        f.seek(PACKAGE_OFFSET)
        count = struct.unpack_from("<I", f.read(16), 12)[0]
        directory = f.read(32 * count)
    data_start = PACKAGE_OFFSET + 16 + 32 * count
    entries = []
    for i in range(count):
        raw = directory[32 * i:32 * i + 32]
        offset, size = struct.unpack_from("<II", raw, 16)
        entries.append((raw[:16].split(b"\x00", 1)[0].decode("ascii"), data_start + offset, size))
    return entries


class Bench:
    def __init__(self, args):
        self.build = args.build
        self.work = os.path.abspath(args.work)
        self.src = os.path.join(self.work, "src")
        self.folder = os.path.join(self.work, "install")
        self.updater = os.path.join(self.work, UPDATER_NAME)
        self.unflushed = os.path.join(self.work, UNFLUSHED_NAME)
        self.installer = os.path.join(self.work, "nsis-installer.exe")
        self.tool = lambda *parts: os.path.join(self.build, *parts)

    # ---- inputs

    def prepare(self):
        os.makedirs(self.src, exist_ok=True)
        for name, mib in FILES:
            path = os.path.join(self.src, name)
            if not os.path.exists(path) or os.path.getsize(path) != mib << 20:
                rng = random.Random(mib)
                with open(path, "wb") as f:
                    for _ in range(mib):
                        f.write(rng.randbytes(1 << 20))
        self.expected = {name: digest(os.path.join(self.src, name)) for name, _ in FILES}
        # Wine's theme off in the benchmark's prefix (a new prefix is made on the first call).
        status, output, _ = wine("reg", "add", THEME_KEY, "/v", "ThemeActive", "/t", "REG_SZ", "/d", "0", "/f")
        if status != 0:
            sys.exit(f"bench-e2e: could not turn Wine's theme off ({status}):\n{output}")
        for out, image in ((self.updater, self.tool("updater.exe")),
                           (self.unflushed, self.tool("bench", "bench-updater-noflush.exe"))):
            status, output, _ = wine(self.tool("mkupdater.exe"), "build", "--image", windows_path(image),
                                     "-o", windows_path(out), *[windows_path(os.path.join(self.src, n)) for n, _ in FILES])
            if status != 0:
                sys.exit(f"bench-e2e: mkupdater failed ({status}):\n{output}")
        self.entries = [e for e in package_entries(self.updater) if e[0] in self.expected]
        script = os.path.join(self.work, "installer.nsi")
        with open(script, "w") as f:
            f.write("\n".join([
                'Name "bench-e2e"',
                f'OutFile "{self.installer}"',
                "SetCompress off",
                "CRCCheck on",
                "RequestExecutionLevel user",
                "AutoCloseWindow true",
                "Page instfiles",
                'InstallDir "$TEMP\\bench-e2e"',
                "Section",
                '  SetOutPath "$INSTDIR"',
                "  SetOverwrite on",
                *[f'  File "{os.path.join(self.src, n)}"' for n, _ in FILES],
                "SectionEnd",
                ""]))
        made = subprocess.run(["makensis", "-V2", script], capture_output=True, text=True)
        if made.returncode != 0:
            sys.exit(f"bench-e2e: makensis failed:\n{made.stdout}{made.stderr}")

    # ---- one run

    def reset_folder(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        for name, _ in FILES:
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(b"old version\r\n")
        with open(os.path.join(self.folder, "uninst.lst"), "wb") as f:
            f.write(OLD_RECORD)
        os.sync()  # no writeback of the last run's files during this one
        self.reset_at = time.time()

    def files_interval(self):
        """Birth of the first file created since the reset to the last change in the folder, and
        that birth; (None, None) when the run created no file (it wrote over the old ones in place)."""
        born, changed = [], [os.stat(self.folder).st_mtime]
        for name in os.listdir(self.folder):
            path = os.path.join(self.folder, name)
            birth = subprocess.run(["stat", "-c", "%.9W", path], capture_output=True, text=True).stdout.strip()
            if birth and float(birth) > self.reset_at:
                born.append(float(birth))
            changed.append(os.stat(path).st_mtime)
        if not born:
            return None, None
        return max(changed) - min(born), min(born)

    def check_installed(self, what):
        for name, want in self.expected.items():
            got = digest(os.path.join(self.folder, name))
            if got != want:
                sys.exit(f"bench-e2e: {what} left {name} different from its source")
        left = [n for n in os.listdir(self.folder) if n.endswith(".tmp")]
        if left:
            sys.exit(f"bench-e2e: {what} left temporary files {left}")

    def run_updater(self, updater=None):
        updater = updater or self.updater
        memory = MemoryWatch(os.path.basename(updater))
        status, output, _ = wine(self.tool("tests", "e2e", "e2e_driver.exe"), "--timeout", "300",
                                 "reg-set", windows_path(self.folder), "start", "a", windows_path(updater),
                                 "box", "a", "answer", "a", "yes", "box", "a", "answer", "a", "ok", "exit", "a")
        memory.stop()
        if status != 0 or "exit a 0x00000000" not in output:
            sys.exit(f"bench-e2e: the updater run failed ({status}):\n{output}")
        return None, memory

    def run_updater_unflushed(self):
        return self.run_updater(self.unflushed)[0], None

    def run_runner(self, program="run-update.exe"):
        status, output, seconds = wine(self.tool(*program.split("/")), windows_path(self.updater),
                                       windows_path(self.folder))
        if status != 0:
            sys.exit(f"bench-e2e: {program} failed ({status}):\n{output}")
        return seconds, None

    def run_runner_unflushed(self):
        return self.run_runner("bench/run-update-noflush.exe")

    def run_copy(self, *options):
        args = []
        for name, offset, size in self.entries:
            args += [name, str(offset), str(size)]
        status, output, seconds = wine(self.tool("bench", "copy_baseline.exe"), *options, windows_path(self.updater),
                                       windows_path(self.folder), *args)
        if status != 0:
            sys.exit(f"bench-e2e: copy_baseline {' '.join(options)} failed ({status}):\n{output}")
        return seconds, None

    def run_nsis(self):
        # /D= must come last and unquoted; without /S the installer shows its progress page.
        status, output, seconds = wine(self.installer, "/D=" + windows_path(self.folder))
        if status != 0:
            sys.exit(f"bench-e2e: the NSIS installer failed ({status}):\n{output}")
        return seconds, None

    def startup(self):
        """Launch and exit of a Windows program that does nothing (run-update with no arguments)."""
        _, _, seconds = wine(self.tool("run-update.exe"))
        return seconds


class MemoryWatch:
    """Follows a Wine process by its program name: (time, VmRSS, VmHWM) every 10 ms until stopped."""

    def __init__(self, program):
        self.program = program.encode()
        self.samples = []
        self.running = True
        self.thread = threading.Thread(target=self.poll, daemon=True)
        self.thread.start()

    def find(self):
        for pid in os.listdir("/proc"):
            if pid.isdigit():
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        # The program itself, not the driver that names it among its arguments.
                        if f.read().split(b"\0", 1)[0].endswith(self.program):
                            return pid
                except OSError:
                    pass
        return None

    def poll(self):
        pid = None
        while self.running:
            pid = pid or self.find()
            if pid:
                try:
                    with open(f"/proc/{pid}/status") as f:
                        fields = dict(line.split(":", 1) for line in f if ":" in line)
                    self.samples.append((time.time(), int(fields["VmRSS"].split()[0]),
                                         int(fields["VmHWM"].split()[0])))
                except (OSError, KeyError, ValueError):
                    pid = None
            time.sleep(0.01)

    def stop(self):
        self.running = False
        self.thread.join()

    def peak_kb(self):
        return max((hwm for _, _, hwm in self.samples), default=0)

    def before_kb(self, moment):
        """The resident size last seen before `moment`, or None."""
        seen = [rss for t, rss, _ in self.samples if t < moment]
        return seen[-1] if seen else None


VARIANTS = [
    ("a", "updater.exe under the e2e driver", Bench.run_updater),
    ("a0", "  the same without flushes", Bench.run_updater_unflushed),
    ("b", "run-update.exe (headless runner)", Bench.run_runner),
    ("b0", "  the same without flushes", Bench.run_runner_unflushed),
    ("c", "copy_baseline.exe (plain copy)", Bench.run_copy),
    ("cf", "  the same, every file flushed", lambda b: b.run_copy("--flush")),
    ("e", "copy_baseline.exe --dialog", lambda b: b.run_copy("--dialog")),
    ("ef", "  the same, every file flushed", lambda b: b.run_copy("--dialog", "--flush")),
    ("d", "NSIS installer (progress page)", Bench.run_nsis),
]

# (label, numerator, denominator, clock of each: "f" files or "p" process, note)
RATIOS = [
    ("(a) / (e), files", "a", "ef", "ff", "with flushes, (e) durable too; goal: at most 1.15"),
    ("(a) / (e), files", "a0", "e", "ff", "without flushes"),
    ("(b) / (c), process", "b", "cf", "pp", "with flushes, (c) durable too; goal: at most 1.25"),
    ("(b) / (c), process", "b0", "c", "pp", "without flushes"),
    ("(d) process / (a) files", "d", "a", "pf", "goal: at least 3"),
    ("(a) / (a0), files", "a", "a0", "ff", "what the flushes cost the updater"),
    ("(b) / (b0), process", "b", "b0", "pp", "what the flushes cost the runner"),
]


def spread(values):
    return f"{statistics.median(values):.2f} [{min(values):.2f}-{max(values):.2f}]"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the Windows build folder")
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--verbose", action="store_true", help="print every run's times")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("bench-e2e: the updater's windows need a display (make bench-e2e starts Xvfb)")
    # The benchmark's own prefix, so that its settings (the theme) touch no test.
    os.environ["WINEPREFIX"] = os.path.join(os.path.abspath(args.work), "wineprefix")
    bench = Bench(args)
    bench.prepare()

    # Per round: {variant: seconds} for each clock.
    files_rounds, process_rounds = [], []
    peaks, growth = [], []
    for round_ in range(args.rounds + 1):
        shift = round_ % len(VARIANTS)
        order = VARIANTS[shift:] + VARIANTS[:shift]
        files, process = {}, {}
        for key, what, run in order:
            bench.reset_folder()
            seconds, memory = run(bench)
            interval, first_birth = bench.files_interval()
            bench.check_installed(what)
            if interval is None and key != "d":
                sys.exit(f"bench-e2e: no file born in the run of {what}: the file system keeps no birth times?")
            if args.verbose:
                shown = f"{interval:.3f}" if interval is not None else "-"
                print(f"round {round_} ({key}) files {shown} s, process {seconds if seconds else 0:.3f} s", flush=True)
            if interval is not None:
                files[key] = interval
            if seconds is not None:
                process[key] = seconds
            if memory and round_ > 0:
                peaks.append(memory.peak_kb())
                before = memory.before_kb(first_birth) if first_birth else None
                if before is not None:
                    growth.append(memory.peak_kb() - before)
        if round_ == 0:
            continue  # warming the cache
        start = bench.startup()
        files_rounds.append(files)
        process_rounds.append({k: v - start for k, v in process.items()})

    mib = sum(m for _, m in FILES)
    print(f"\n== one {mib} MiB update ({', '.join(f'{m} MiB' for _, m in FILES)}), {args.rounds} rounds, "
          f"warm cache, Wine's theme off; medians, process times less a do-nothing program's")
    print(f"{'':38} {'files s':>8} {'MB/s':>7} {'process s':>10}")
    for key, what, _ in VARIANTS:
        f = [r[key] for r in files_rounds if key in r]
        p = [r[key] for r in process_rounds if key in r]
        fs = f"{statistics.median(f):8.3f} {mib * 1.048576 / statistics.median(f):7.0f}" if f else f"{'-':>8} {'-':>7}"
        ps = f"{statistics.median(p):10.3f}" if p else f"{'-':>10}"
        print(f"({key:2}) {what:33} {fs} {ps}")
    print("paired ratios: median [range] of the ratios within each round")
    for label, top, bottom, clocks, note in RATIOS:
        pick = lambda clock, i: (files_rounds if clock == "f" else process_rounds)[i]
        values = [pick(clocks[0], i)[top] / pick(clocks[1], i)[bottom] for i in range(len(files_rounds))]
        print(f"{label + ':':26} {spread(values):20} ({top} over {bottom}: {note})")
    if peaks:
        grew = f", {statistics.median(growth) / 1024:.1f} MiB of it added during the run" if growth else ""
        print(f"updater peak memory (VmHWM of its Wine process): {statistics.median(peaks) / 1024:.1f} MiB{grew}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
