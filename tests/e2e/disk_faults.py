#!/usr/bin/env python3
"""Real faults: a disk that is full for real, and a runner killed at random moments.

  disk-full     the install folder on a size-limited tmpfs that the packaged files do not fit:
                0x80000004, every target untouched, no temporary file, the record byte-identical
  record-full   a tmpfs that the staged files fill exactly, so that the disk is full when the record
                is rewritten: 0x80000005, every file replaced, the old record kept
  kill          (native only) the headless runner killed at seeded random moments; each time every
                target old or new and the record old or new, then a rerun that completes

--leg native runs build/native/run-update; --leg wine runs run-update.exe and the real updater.exe
(through the e2e driver) with the tmpfs mapped into the Wine prefix as drive T:. Mounting needs root
(as CI runs): otherwise the tmpfs cases say why and are skipped. Every mount is undone on the way
out, also when a case fails or is interrupted, and mounts that an earlier killed run left under the
work folder are undone first.
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_e2e  # noqa: E402  (texts, paths and the package reader of the e2e cases)

ROOT = run_e2e.ROOT
SKIP = 77
PAGE = 4096
RESULT_WRITE_FAILED = 0x80000004
RESULT_RECORD_FAILED = 0x80000005
OLD_RECORD = b"keep.me\nold.dat\n\x00"


class CaseFailed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise CaseFailed(what)


def interrupted(signum, _frame):
    raise SystemExit(f"interrupted by signal {signum}")


# ---- mounts

def mounts_below(path):
    path = os.path.realpath(path)
    found = []
    with open("/proc/self/mounts") as f:
        for line in f:
            point = line.split()[1].replace("\\040", " ")
            if point == path or point.startswith(path + os.sep):
                found.append(point)
    return sorted(found, key=len, reverse=True)


def unmount(point):
    if subprocess.run(["umount", point], capture_output=True).returncode != 0:
        subprocess.run(["umount", "-l", point], capture_output=True)


class Tmpfs:
    """A tmpfs of `size` bytes at `point`, unmounted again however the block is left."""

    def __init__(self, point, size):
        self.point, self.size = point, size

    def __enter__(self):
        for stale in mounts_below(self.point):
            unmount(stale)
        shutil.rmtree(self.point, ignore_errors=True)
        os.makedirs(self.point)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={self.size},mode=0755", "tmpfs", self.point],
                              capture_output=True, text=True)
        check(done.returncode == 0, f"mount failed: {done.stderr.strip()}")
        return self

    def __exit__(self, *_):
        unmount(self.point)
        check(not mounts_below(self.point), f"{self.point} is still mounted")
        shutil.rmtree(self.point, ignore_errors=True)

    def free(self):
        st = os.statvfs(self.point)
        return st.f_bavail * st.f_frsize


class WineDrive:
    """Drive T: of the Wine prefix pointing at `target`, removed again on the way out."""

    def __init__(self, target, letter="t:"):
        prefix = os.environ.get("WINEPREFIX", os.path.join(ROOT, "build", "wineprefix"))
        self.link = os.path.join(prefix, "dosdevices", letter)
        self.target = target

    def __enter__(self):
        if os.path.lexists(self.link):
            os.remove(self.link)
        os.symlink(self.target, self.link)
        return self

    def __exit__(self, *_):
        if os.path.lexists(self.link):
            os.remove(self.link)


# ---- packing and checking

def pack(args, out, files, *options):
    """Packs {name: bytes} (in the order given) into the updater file `out` with the leg's mkupdater."""
    src = os.path.join(os.path.dirname(out), os.path.basename(out) + ".src")
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(src)
    paths = []
    for name, data in files.items():
        path = os.path.join(src, name)
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
    image = args.updater if args.updater else os.path.join(src, "image")
    if not args.updater:
        made = subprocess.run([args.make_image, image], capture_output=True, text=True)
        check(made.returncode == 0, f"make_tiny_pe failed: {made.stderr}")
    if args.leg == "wine":
        status, output = run_e2e.wine(args.mkupdater, "build", "--image", run_e2e.windows_path(image), "-o",
                                      run_e2e.windows_path(out), *options, *map(run_e2e.windows_path, paths))
    else:
        done = subprocess.run([args.mkupdater, "build", "--image", image, "-o", out, *options, *paths],
                              capture_output=True, text=True)
        status, output = done.returncode, done.stdout + done.stderr
    check(status == 0, f"mkupdater failed: {output}")
    shutil.rmtree(src)
    return out


def snapshot(folder):
    """Every file below folder (relative name with /) and its bytes."""
    out = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder)] = f.read()
    return out


def temporaries(folder):
    return sorted(n for n in snapshot(folder) if n.endswith(".tmp"))


def seed_folder(folder, old, record=OLD_RECORD):
    os.makedirs(folder, exist_ok=True)
    for name, data in old.items():
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    with open(os.path.join(folder, "uninst.lst"), "wb") as f:
        f.write(record)


# ---- the programs that run an update

def run_runner(args, updater, folder):
    """The headless runner; its result code."""
    if args.leg == "wine":
        status, output = run_e2e.wine(args.runner, run_e2e.windows_path(updater), folder)
    else:
        done = subprocess.run([args.runner, updater, folder], capture_output=True, text=True)
        status, output = done.returncode, done.stdout + done.stderr
    check(output.strip().startswith("0x"), f"run-update printed {output!r} (status {status})")
    return int(output.split()[0], 16)


def run_updater(args, updater, folder, message):
    """The real updater through the driver: question answered Yes, `message` expected, OK; its exit code."""
    status, output = run_e2e.wine(args.driver, "--timeout", "90", "reg-set", folder, "start", "a",
                                  run_e2e.windows_path(updater), "box", "a", "answer", "a", "yes", "box", "a",
                                  "answer", "a", "ok", "exit", "a")
    print(output, end="")
    check(status == 0, f"the driver failed (status {status})")
    events = [line.split() for line in output.splitlines() if line.strip()]
    boxes = [dict(p.split("=", 1) for p in e[2:] if "=" in p) for e in events if e[:2] == ["box", "a"]]
    check(len(boxes) == 2, f"the updater showed {len(boxes)} message boxes, expected 2")
    shown = bytes.fromhex(boxes[1]["text"])
    check(shown == message, f"message {shown.decode('cp932', 'replace')!r}, expected {message.decode('cp932')!r}")
    exits = [e for e in events if e[:2] == ["exit", "a"]]
    check(len(exits) == 1, "no exit seen")
    return int(exits[0][2], 16)


def runs(args):
    """(label, function(updater, folder on the disk under test, native folder) -> result) for the leg."""
    if args.leg == "native":
        return [("run-update", lambda u, f, m: run_runner(args, u, f))]
    return [("run-update.exe", lambda u, f, m: run_runner(args, u, f)),
            ("updater.exe", lambda u, f, m: run_updater(args, u, f, m))]


# ---- cases

def case_disk_full(args):
    """Files that do not fit: 0x80000004 and the folder exactly as before."""
    old = {"a.dat": b"old a\r\n", "big.dat": b"old big\r\n", "c.dat": b"old c\r\n"}
    updater = pack(args, os.path.join(args.work, "disk-full.exe"),
                   {"a.dat": random.Random(1).randbytes(100_000), "big.dat": random.Random(2).randbytes(3 << 20),
                    "c.dat": b"new c\r\n"})
    point = os.path.join(args.work, "mnt")
    for label, run in runs(args):
        with Tmpfs(point, 1 << 20), mapped(args, point):
            folder = os.path.join(point, "game")
            seed_folder(folder, old)
            before = snapshot(folder)
            where = "T:\\game" if args.leg == "wine" else folder
            result = run(updater, where, run_e2e.MSG_FAILED)
            check(result == RESULT_WRITE_FAILED, f"{label} ended 0x{result:08X}, expected 0x{RESULT_WRITE_FAILED:08X}")
            check(temporaries(folder) == [], f"{label} left {temporaries(folder)}")
            after = snapshot(folder)
            check(after == before, f"{label} changed the folder: {sorted(n for n in after if after[n] != before.get(n))}")
            print(f"{label}: disk full while staging gives 0x{result:08X}; targets, record and folder as before")


def case_record_full(args):
    """Staged files that fill the disk to the last page: 0x80000005, files new, the old record kept."""
    point = os.path.join(args.work, "mnt")
    for label, run in runs(args):
        with Tmpfs(point, 512 << 10) as disk, mapped(args, point):
            folder = os.path.join(point, "game")
            seed_folder(folder, {})
            # Page-sized files that take every free byte: staging fits exactly, the moves need no
            # room, and the new record finds none. No hash list, so no third file takes a page.
            free = disk.free()
            check(free >= 2 * PAGE and free % PAGE == 0, f"tmpfs free space {free}")
            files = {"fill.dat": random.Random(3).randbytes(free - PAGE), "last.dat": random.Random(4).randbytes(PAGE)}
            updater = pack(args, os.path.join(args.work, "record-full.exe"), files, "--no-hash-list")
            where = "T:\\game" if args.leg == "wine" else folder
            result = run(updater, where, run_e2e.MSG_RECORD_FAILED)
            check(result == RESULT_RECORD_FAILED, f"{label} ended 0x{result:08X}, expected 0x{RESULT_RECORD_FAILED:08X}")
            after = snapshot(folder)
            check(after == {**files, "uninst.lst": OLD_RECORD},
                  f"{label} left {sorted(after)} (record {after.get('uninst.lst')!r})")
            print(f"{label}: disk full at the record rewrite gives 0x{result:08X}; files new, old record kept")


def case_kill(args):
    """The runner killed at seeded random moments; the invariants, then a rerun that completes."""
    check(args.leg == "native", "the kill case runs the native runner")
    rng = random.Random(int(os.environ.get("KILL_SEED", "20261212")))
    kills = int(os.environ.get("KILL_COUNT", "12"))
    new = {"empty.dat": b"", "one.dat": b"\x01", "mid.dat": rng.randbytes(5000), "big.dat": rng.randbytes(3 << 20 | 7),
           "huge.dat": rng.randbytes(24 << 20), "DATA.ARC": rng.randbytes(70_000), "fresh.dat": rng.randbytes(300)}
    updater = pack(args, os.path.join(args.work, "kill.exe"), new, "--stored", "DATA.ARC=sub\\data.arc")
    installed = {("sub/data.arc" if n == "DATA.ARC" else n): d for n, d in new.items()}
    old = {n: b"old " + n.encode() for n in installed if n != "fresh.dat"}
    folder = os.path.join(args.work, "kill")

    def fresh():
        shutil.rmtree(folder, ignore_errors=True)
        seed_folder(folder, old)

    def old_or_new(name, files):
        got = files.get(name)
        return got == installed[name] or got == old.get(name)

    fresh()
    start = time.perf_counter()
    check(run_runner(args, updater, folder) == 0, "the uninterrupted run failed")
    whole = time.perf_counter() - start
    complete = snapshot(folder)
    record = complete["uninst.lst"]
    for name in complete:  # the hash list is installed too
        if name not in installed and name != "uninst.lst":
            installed[name] = complete[name]
    for name, data in installed.items():
        check(complete[name] == data, f"the uninterrupted run left {name} not new")
        check(record.count(name.replace("/", "\\").encode() + b"\n") == 1, f"{name} not recorded once")

    cut = 0
    for k in range(kills):
        fresh()
        delay = rng.uniform(0, whole)
        with open(os.path.join(args.work, "kill.out"), "wb") as out:
            process = subprocess.Popen([args.runner, updater, folder], stdout=out, stderr=out)
            time.sleep(delay)
            process.send_signal(signal.SIGKILL)
            status = process.wait()
        cut += status == -signal.SIGKILL
        files = snapshot(folder)
        for name in installed:
            check(old_or_new(name, files), f"kill {k} at {delay:.3f} s: {name} neither old nor new")
        check(files.get("uninst.lst") in (OLD_RECORD, record), f"kill {k} at {delay:.3f} s: record neither old nor new")
        result = run_runner(args, updater, folder)
        check(result == 0, f"kill {k}: the rerun ended 0x{result:08X}")
        check(snapshot(folder) == complete, f"kill {k}: the rerun left {sorted(snapshot(folder))}, not the update")
    print(f"kill: {kills} kills (seeded) within a {whole:.2f} s run, {cut} of them during it; "
          "every target old or new, the record old or new, every rerun complete")
    shutil.rmtree(folder, ignore_errors=True)


class Nothing:
    def __enter__(self):
        return self

    def __exit__(self, *_):
        pass


def mapped(args, point):
    return WineDrive(point) if args.leg == "wine" else Nothing()


CASES = {"disk-full": case_disk_full, "record-full": case_record_full, "kill": case_kill}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--leg", choices=["native", "wine"], required=True)
    parser.add_argument("--runner", required=True)
    parser.add_argument("--mkupdater", required=True)
    parser.add_argument("--driver")
    parser.add_argument("--updater")
    parser.add_argument("--make-image", help="writes the smallest program image the tool takes (without --updater)")
    parser.add_argument("--work", required=True)
    parser.add_argument("case", choices=list(CASES))
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGINT, interrupted)
    args.work = os.path.abspath(args.work)
    os.makedirs(args.work, exist_ok=True)
    if args.case != "kill" and os.geteuid() != 0:
        print("skipped: mounting a size-limited tmpfs needs root (CI runs make test as root)")
        return SKIP
    if args.leg == "wine" and not os.environ.get("DISPLAY"):
        print("skipped: the updater's windows need a display (run under xvfb-run, as `make test` does)")
        return SKIP
    try:
        CASES[args.case](args)
    except CaseFailed as failure:
        print(f"FAILED: {failure}")
        return 1
    finally:
        for stale in mounts_below(args.work):
            unmount(stale)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
