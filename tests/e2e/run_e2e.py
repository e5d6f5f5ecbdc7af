#!/usr/bin/env python3
"""End-to-end cases of the real updater under Wine.

`prepare` packs the updaters that the cases run (with the Windows build's own mkupdater.exe); each
case then makes a fresh install folder under the work folder, sets the registry and runs the driver
(e2e_driver.exe), which starts the updater, answers its windows and prints what it saw. The harness
checks the exit code, every message box's caption, text bytes, buttons, owner and icon against an
independent code page 932 conversion of the texts, and the install folder byte for byte.

Not testable here, and why:
- The elevation prompt that the manifest's requireAdministrator asks for: Wine has no such prompt
  and runs the updater with full rights. The manifest itself is read back by the resource check.
- A dialog that cannot be created (-4): the real image always carries its template and Wine always
  has the progress-bar class, so the real program cannot be brought to that path. The unit tests of
  the start-up sequence cover it.
- A second monitor placed left of the primary one: Xvfb as started here offers a single screen. The
  placement arithmetic for that layout is covered by the unit tests; here the dialog's place is
  checked against the one monitor there is.
- The 32-bit registry view of 64-bit Windows: the test prefix is a 32-bit one, so there is no
  Wow6432Node redirection to observe.
"""
import argparse
import hashlib
import os
import random
import shutil
import struct
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")

# The large packaged file keeps a run going long enough for the driver to act during it.
BIG_MIB = int(os.environ.get("E2E_BIG_MIB", "192"))
PACKAGE_OFFSET = 0x20000

# Exit code of an updater that finds another one running (its own lock taken): -5.
OWN_LOCK_EXIT = 0xFFFFFFFB


def cp932(text, fill=0):
    """A text as the updater must show it: code page 932 bytes, with `fill` trailing U+3000."""
    return (text + "\u3000" * fill).encode("cp932")


CAPTION = cp932("「Quenmarra ＷＥＢ体験版」 Updater ver 1.00")
MSG_CONFIRM = cp932("アップデートを行いますか？", 13)
MSG_BUSY = cp932("ゲーム、ランチャー、アンインストーラーのいずれかが実行中なのでアップデートを行えません")
MSG_NOT_INSTALLED = cp932("ゲームがインストールされていません", 9)
MSG_DONE = cp932("アップデートが完了しました", 13)
MSG_CORRUPT = cp932("アップデートプログラムが破損している可能性があります")
MSG_FAILED = cp932("何らかの要因によりアップデートが行えません", 5)
MSG_RECORD_FAILED = cp932("アンインストレーションファイルの更新に失敗しました", 1)
MSG_CANCEL_CONFIRM = cp932("アップデートを中止しますか？", 12)
STOP_TEXT = cp932("中止")
IDOK, IDYES, IDNO = 1, 6, 7
WS_CAPTION, WS_SYSMENU = 0x00C00000, 0x00080000

EXIT_NOT_INSTALLED = 0xFFFFFFFF
EXIT_BUSY = 0xFFFFFFFE
EXIT_DECLINED = 0xFFFFFFFD
RESULT_FAILURE = 0x80000001
RESULT_WRITE_FAILED = 0x80000004
RESULT_RECORD_FAILED = 0x80000005
RESULT_CANCELLED = 0x80000006
RESULT_CLOSED = 0x80000007

# What an install folder holds before the update: old versions of the packaged files, a file the
# package does not carry, and an uninstall list that already names one packaged file.
OLD_FILES = {
    "game.exe": b"MZ not part of the update\r\n",
    "readme.txt": b"old readme\r\n",
    "big.bin": b"old big file\r\n",
    "system.arc": b"old system archive\r\n",
}
OLD_RECORD = b"game.exe\nreadme.txt\n\x00"

# Two releases of the game for an updater built from release folders: OLD is what players have
# installed, NEW the next release (one file changed by content at the same size, one in a sub folder,
# two new ones, one with a Japanese name, and one dropped).
RELEASE_OLD = {
    "game.exe": b"MZ the game\r\n",
    "data.arc": random.Random(11).randbytes(20000),
    "movie/op.dat": b"old opening\r\n",
    "old.txt": b"dropped from the new release\r\n",
}
RELEASE_NEW = {
    "game.exe": b"MZ the game\r\n",
    "data.arc": random.Random(12).randbytes(20000),
    "movie/op.dat": b"new opening, longer\r\n",
    "movie/ed.dat": b"ending\r\n",
    "new.txt": b"new in this release\r\n",
    "説明.txt": "新しいリリースの説明\r\n".encode("cp932"),
}


class CaseFailed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise CaseFailed(what)


def windows_path(path):
    # Wine maps drive Z: to the Unix root.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(program, *args):
    done = subprocess.run([WINE_RUN, program, *args], capture_output=True, stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout.decode("utf-8", "replace") + done.stderr.decode("utf-8", "replace")


# ---- the package, read independently of the updater's own reader

def package_entries(path):
    """(name, bytes) of every entry of an updater file's package, in directory order."""
    with open(path, "rb") as f:
        f.seek(PACKAGE_OFFSET)
        header = f.read(16)
        count = struct.unpack_from("<I", header, 12)[0]
        directory = f.read(32 * count)
        data_start = PACKAGE_OFFSET + 16 + 32 * count
        entries = []
        for i in range(count):
            raw = directory[32 * i:32 * i + 32]
            name = raw[:16].split(b"\x00", 1)[0].decode("cp932")
            offset, size = struct.unpack_from("<II", raw, 16)
            f.seek(data_start + offset)
            entries.append((name, f.read(size)))
        return entries, data_start


def sha(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 22), b""):
            h.update(block)
    return h.hexdigest()


# ---- preparing the updaters

def write_tree(root, files):
    for name, data in files.items():
        path = os.path.join(root, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def tree_digest(root):
    """Every file below root (paths with '/') with its bytes' digest."""
    out = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            out[os.path.relpath(path, root).replace(os.sep, "/")] = sha(path)
    return out


def write_big(path, mib):
    rng = random.Random(20240607)
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(rng.randbytes(1 << 20))


# ---- signing, as a publisher does it: a throwaway certificate, made afresh, nothing secret kept

# A fixed signing time: the same key signs the same updater to the same bytes.
SIGNING_TIME = "1767225600"
CERTIFICATE_EXTENSIONS = """
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
[signer]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
"""


def run(*command):
    done = subprocess.run(command, capture_output=True, stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout.decode("utf-8", "replace") + done.stderr.decode("utf-8", "replace")


def make_certificates(folder):
    """A test CA (ca.pem) and a code-signing certificate it issued (signer.pem, signer.key)."""
    os.makedirs(folder, exist_ok=True)
    path = lambda name: os.path.join(folder, name)
    with open(path("extensions.cnf"), "w") as f:
        f.write(CERTIFICATE_EXTENSIONS)
    steps = [
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("ca.key"), "-out", path("ca.pem"),
         "-days", "30", "-subj", "/CN=Updater test CA", "-config", path("extensions.cnf"), "-extensions", "ca"],
        ["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", path("signer.key"), "-out", path("signer.csr"),
         "-subj", "/CN=Updater test signer", "-config", path("extensions.cnf")],
        ["openssl", "x509", "-req", "-in", path("signer.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
         "-set_serial", "2", "-days", "30", "-extfile", path("extensions.cnf"), "-extensions", "signer",
         "-out", path("signer.pem")],
    ]
    for step in steps:
        status, output = run(*step)
        if status != 0:
            raise CaseFailed(f"{' '.join(step[:2])} failed: {output}")


def sign(folder, unsigned, signed):
    # osslsigncode does not overwrite its output.
    if os.path.exists(signed):
        os.remove(signed)
    status, output = run("osslsigncode", "sign", "-certs", os.path.join(folder, "signer.pem"),
                         "-key", os.path.join(folder, "signer.key"), "-time", SIGNING_TIME,
                         "-in", unsigned, "-out", signed)
    if status != 0:
        raise CaseFailed(f"osslsigncode sign {unsigned} failed: {output}")


def prepare(args):
    work = args.work
    src = os.path.join(work, "src")
    os.makedirs(src, exist_ok=True)
    stamp_path = os.path.join(work, "prepared")
    inputs = hashlib.sha256()
    for tool in (args.updater, args.mkupdater, __file__):
        with open(tool, "rb") as f:
            inputs.update(f.read())
    inputs.update(str(BIG_MIB).encode())
    stamp = inputs.hexdigest()
    if os.path.exists(stamp_path) and open(stamp_path).read() == stamp:
        print("prepare: up to date")
        return 0
    if os.path.exists(stamp_path):
        os.remove(stamp_path)

    files = {
        "readme.txt": "アップデート後の説明\r\n".encode("cp932") * 40,
        "system.arc": bytes(random.Random(7).randbytes(10000)),
    }
    for name, data in files.items():
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
    big = os.path.join(src, "big.bin")
    if not os.path.exists(big) or os.path.getsize(big) != BIG_MIB << 20:
        write_big(big, BIG_MIB)

    image = windows_path(args.updater)
    builds = {
        # big.bin first: the driver acts while it is being copied.
        "big.exe": ["big.bin", "readme.txt", "system.arc"],
        "small.exe": ["readme.txt", "system.arc"],
    }
    for out, names in builds.items():
        status, output = wine(args.mkupdater, "build", "--image", image, "-o", windows_path(os.path.join(work, out)),
                              *[windows_path(os.path.join(src, n)) for n in names])
        print(output, end="")
        if status != 0:
            print(f"prepare: mkupdater failed with {status} for {out}")
            return 1

    # An updater made from two release folders.
    release = os.path.join(work, "release")
    shutil.rmtree(release, ignore_errors=True)
    write_tree(os.path.join(release, "old"), RELEASE_OLD)
    write_tree(os.path.join(release, "new"), RELEASE_NEW)
    status, output = wine(args.mkupdater, "build", "--image", image, "-o", windows_path(os.path.join(work, "release.exe")),
                          "--from", windows_path(os.path.join(release, "old")),
                          "--to", windows_path(os.path.join(release, "new")))
    print(output, end="")
    if status != 0:
        print(f"prepare: mkupdater failed with {status} for release.exe")

    # The small updater signed last, as a publisher ships it, with a certificate made for this run.
    certificates = os.path.join(work, "certificates")
    shutil.rmtree(certificates, ignore_errors=True)
    try:
        make_certificates(certificates)
        sign(certificates, os.path.join(work, "small.exe"), os.path.join(work, "signed.exe"))
    except CaseFailed as failure:
        print(f"prepare: {failure}")
        return 1

    # A damaged copy: one byte of system.arc's data changed, so its checksum no longer matches.
    entries, data_start = package_entries(os.path.join(work, "small.exe"))
    offset = data_start
    for name, data in entries:
        if name == "system.arc":
            break
        offset += len(data)
    damaged = os.path.join(work, "damaged.exe")
    shutil.copyfile(os.path.join(work, "small.exe"), damaged)
    with open(damaged, "r+b") as f:
        f.seek(offset + 5000)
        byte = f.read(1)
        f.seek(offset + 5000)
        f.write(bytes([byte[0] ^ 0x5A]))

    with open(stamp_path, "w") as f:
        f.write(stamp)
    print(f"prepare: packed big.exe ({os.path.getsize(os.path.join(work, 'big.exe'))} bytes), small.exe, damaged.exe, "
          "signed.exe")
    return 0


# ---- one case

class Case:
    def __init__(self, args, name, folder_name="install"):
        self.args = args
        self.dir = os.path.join(args.work, "cases", name)
        shutil.rmtree(self.dir, ignore_errors=True)
        self.folder = os.path.join(self.dir, folder_name)
        os.makedirs(self.folder)
        for file, data in OLD_FILES.items():
            with open(os.path.join(self.folder, file), "wb") as f:
                f.write(data)
        with open(os.path.join(self.folder, "uninst.lst"), "wb") as f:
            f.write(OLD_RECORD)
        self.events = []

    def updater(self, which):
        return windows_path(os.path.join(self.args.work, which))

    def drive(self, *steps):
        status, output = wine(self.args.driver, "--timeout", "90", *steps)
        print(output, end="")
        self.events = [line.split() for line in output.splitlines() if line.strip()]
        check(status == 0, f"the driver failed (status {status})")

    def lines(self, kind, process):
        return [e for e in self.events if len(e) > 1 and e[0] == kind and e[1] == process]

    def fields(self, event):
        return dict(part.split("=", 1) for part in event[2:] if "=" in part)

    def expect_boxes(self, process, *expected):
        """Each (text, buttons, owner, icon) in order: the message boxes that process showed, all of them."""
        boxes = self.lines("box", process)
        check(len(boxes) == len(expected), f"{process} showed {len(boxes)} message boxes, expected {len(expected)}")
        for box, (text, buttons, owner, icon) in zip(boxes, expected):
            f = self.fields(box)
            check(bytes.fromhex(f["caption"]) == CAPTION, f"caption {f['caption']} is not {CAPTION.hex().upper()}")
            shown = bytes.fromhex(f["text"]) if f["text"] != "-" else b""
            check(shown == text, f"text {shown.decode('cp932', 'replace')!r} ({shown.hex().upper()}) is not "
                                 f"{text.decode('cp932')!r} ({text.hex().upper()})")
            check(f["buttons"] == ",".join(map(str, buttons)), f"buttons {f['buttons']}, expected {buttons}")
            # Questions default to No; reports have only OK.
            check(int(f["default"]) == buttons[-1], f"default button {f['default']}, expected {buttons[-1]}")
            check(f["owner"] == owner, f"owner {f['owner']}, expected {owner}")
            check(f["icon"] == icon, f"icon {f['icon']}, expected {icon}")

    def expect_exit(self, process, code, dialog=None):
        exits = self.lines("exit", process)
        check(len(exits) == 1, f"no exit seen for {process}")
        got = int(exits[0][2], 16)
        check(got == code, f"{process} exited with 0x{got:08X}, expected 0x{code:08X}")
        if dialog is not None:
            seen = self.fields(exits[0])["dialog-seen"] == "1"
            check(seen == dialog, f"{process} {'showed' if seen else 'did not show'} its progress dialog")

    def expect_dialog(self, process):
        """The progress dialog as shown: caption, no system menu, stop button text, centred by monitor 0."""
        d = self.fields(self.lines("dialog", process)[0])
        check(bytes.fromhex(d["caption"]) == CAPTION, f"dialog caption {d['caption']}")
        style = int(d["style"], 16)
        check(style & WS_CAPTION == WS_CAPTION and not style & WS_SYSMENU, f"dialog style 0x{style:08X}")
        check(bytes.fromhex(d["stop"]) == STOP_TEXT, f"stop button text {d['stop']}")
        left, top, right, bottom = map(int, d["rect"].split(","))
        mleft, mtop, mright, mbottom = map(int, d["monitor"].split(","))
        x = int(((mright - mleft) - (right - left)) / 2)
        y = int(((mbottom - mtop) - (bottom - top)) / 2)
        check((left, top) == (x, y), f"dialog at {left},{top}, expected {x},{y} for monitor {d['monitor']}")

    def expect_running(self, process, label, total):
        r = self.fields(self.lines("running", process)[0])
        check(bytes.fromhex(r["label"]) == label, f"status label {bytes.fromhex(r['label'])!r}, expected {label!r}")
        position, high = map(int, r["file"].split("/"))
        check(0 < position <= high == 65535, f"file bar {r['file']}")
        check(r["total"] == f"0/0..{total}", f"total bar {r['total']}, expected 0/0..{total}")

    def files(self):
        """Every name in the install folder (folders marked with a slash) with its bytes' digest."""
        out = {}
        for name in os.listdir(self.folder):
            path = os.path.join(self.folder, name)
            out[name + "/" if os.path.isdir(path) else name] = None if os.path.isdir(path) else sha(path)
        return out

    def expect_untouched(self, extra=()):
        expected = {n: hashlib.sha256(d).hexdigest() for n, d in OLD_FILES.items()}
        expected["uninst.lst"] = hashlib.sha256(OLD_RECORD).hexdigest()
        for name in extra:
            expected[name] = None
        check(self.files() == expected, f"install folder changed: {sorted(self.files())}")

    def expect_updated(self, which, record):
        """Every packaged file in place byte for byte, nothing else changed, no temporary file left."""
        entries, _ = package_entries(os.path.join(self.args.work, which))
        expected = {n: hashlib.sha256(d).hexdigest() for n, d in OLD_FILES.items()}
        for name, data in entries:
            expected[name] = hashlib.sha256(data).hexdigest()
            source = os.path.join(self.args.work, "src", name)
            if os.path.exists(source):
                check(sha(source) == expected[name], f"{name} in {which} differs from its source")
        if record is not None:
            expected["uninst.lst"] = hashlib.sha256(record).hexdigest()
        got = self.files()
        check(got == expected, f"install folder holds {sorted(got)}; differing: "
                               f"{sorted(n for n in set(got) | set(expected) if got.get(n) != expected.get(n))}")
        if record is not None:
            with open(os.path.join(self.folder, "uninst.lst"), "rb") as f:
                content = f.read()
            check(content == record, f"uninst.lst is {content!r}, expected {record!r}")

    def finish(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def hash_list_name(args, which):
    entries, _ = package_entries(os.path.join(args.work, which))
    return entries[-1][0]


CONFIRM = (MSG_CONFIRM, [IDYES, IDNO], "none", "question")
CANCEL = (MSG_CANCEL_CONFIRM, [IDYES, IDNO], "dialog", "question")


def report(text):
    # The information icon for the one success, the warning icon for every failure.
    return (text, [IDOK], "none", "information" if text == MSG_DONE else "warning")


def case_complete(args):
    # A Japanese folder name: the path travels from the registry to the file calls in code page 932.
    c = Case(args, "complete", "インストール先")
    c.drive("reg-set", windows_path(c.folder), "start", "a", c.updater("big.exe"), "box", "a", "answer", "a", "yes",
            "running", "a", "box", "a", "answer", "a", "ok", "exit", "a")
    c.expect_boxes("a", CONFIRM, report(MSG_DONE))
    c.expect_dialog("a")
    c.expect_running("a", cp932("big.binをインストール中"), 4)
    c.expect_exit("a", 0)
    hvl = hash_list_name(args, "big.exe").encode("cp932")
    c.expect_updated("big.exe", OLD_RECORD[:-1] + b"big.bin\nsystem.arc\n" + hvl + b"\n\x00")
    return c


def case_declined(args):
    c = Case(args, "declined")
    c.drive("reg-set", windows_path(c.folder), "start", "a", c.updater("small.exe"), "box", "a", "answer", "a", "no",
            "exit", "a")
    c.expect_boxes("a", CONFIRM)
    c.expect_exit("a", EXIT_DECLINED, dialog=False)
    c.expect_untouched()
    return c


def case_not_installed(args):
    # The value missing, of type REG_EXPAND_SZ, and one byte too long for the 260-byte buffer.
    c = Case(args, "not-installed")
    too_long = "Z:\\" + "x" * 257
    c.drive("reg-delete", "start", "a", c.updater("small.exe"), "box", "a", "answer", "a", "ok", "exit", "a",
            "reg-set-expand", windows_path(c.folder), "start", "b", c.updater("small.exe"), "box", "b",
            "answer", "b", "ok", "exit", "b",
            "reg-set", too_long, "start", "c", c.updater("small.exe"), "box", "c", "answer", "c", "ok", "exit", "c")
    for p in "abc":
        c.expect_boxes(p, report(MSG_NOT_INSTALLED))
        c.expect_exit(p, EXIT_NOT_INSTALLED, dialog=False)
    c.expect_untouched()
    return c


def case_busy(args):
    c = Case(args, "busy")
    c.drive("reg-set", windows_path(c.folder), "hold", "engine", "start", "a", c.updater("small.exe"), "box", "a",
            "answer", "a", "ok", "exit", "a")
    c.expect_boxes("a", report(MSG_BUSY))
    c.expect_exit("a", EXIT_BUSY, dialog=False)
    c.expect_untouched()
    return c


def case_second_updater(args):
    # b starts while a waits at its question, c while a waits at its done message (a holds both
    # locks until it ends), d while the driver holds the updater's lock itself. Each ends at once
    # without a window; a completes undisturbed.
    c = Case(args, "second-updater")
    small = c.updater("small.exe")
    c.drive("reg-set", windows_path(c.folder), "start", "a", small, "box", "a", "start", "b", small, "exit", "b",
            "answer", "a", "yes", "box", "a", "start", "c", small, "exit", "c", "answer", "a", "ok", "exit", "a",
            "hold", "updater", "start", "d", small, "exit", "d")
    c.expect_boxes("a", CONFIRM, report(MSG_DONE))
    c.expect_exit("a", 0)
    for p in "bcd":
        c.expect_boxes(p)
        c.expect_exit(p, OWN_LOCK_EXIT, dialog=False)
    hvl = hash_list_name(args, "small.exe").encode("cp932")
    c.expect_updated("small.exe", OLD_RECORD[:-1] + b"system.arc\n" + hvl + b"\n\x00")
    return c


def case_stop_no(args):
    c = Case(args, "stop-no")
    c.drive("reg-set", windows_path(c.folder), "start", "a", c.updater("big.exe"), "box", "a", "answer", "a", "yes",
            "running", "a", "stop", "a", "box", "a", "answer", "a", "no", "box", "a", "answer", "a", "ok",
            "exit", "a")
    c.expect_boxes("a", CONFIRM, CANCEL, report(MSG_DONE))
    c.expect_exit("a", 0)
    hvl = hash_list_name(args, "big.exe").encode("cp932")
    c.expect_updated("big.exe", OLD_RECORD[:-1] + b"big.bin\nsystem.arc\n" + hvl + b"\n\x00")
    return c


def case_stop_yes(args):
    c = Case(args, "stop-yes")
    c.drive("reg-set", windows_path(c.folder), "start", "a", c.updater("big.exe"), "box", "a", "answer", "a", "yes",
            "running", "a", "stop", "a", "box", "a", "answer", "a", "yes", "exit", "a")
    c.expect_boxes("a", CONFIRM, CANCEL)
    c.expect_exit("a", RESULT_CANCELLED)
    c.expect_untouched()
    return c


def case_closed(args):
    c = Case(args, "closed")
    c.drive("reg-set", windows_path(c.folder), "start", "a", c.updater("big.exe"), "box", "a", "answer", "a", "yes",
            "running", "a", "close", "a", "exit", "a")
    c.expect_boxes("a", CONFIRM)
    c.expect_exit("a", RESULT_CLOSED)
    c.expect_untouched()
    return c


def case_quit(args):
    c = Case(args, "quit")
    c.drive("reg-set", windows_path(c.folder), "start", "a", c.updater("big.exe"), "box", "a", "answer", "a", "yes",
            "running", "a", "quit", "a", "exit", "a")
    c.expect_boxes("a", CONFIRM)
    c.expect_exit("a", RESULT_CLOSED)
    c.expect_untouched()
    return c


def case_damaged(args):
    c = Case(args, "damaged")
    c.drive("reg-set", windows_path(c.folder), "start", "a", c.updater("damaged.exe"), "box", "a",
            "answer", "a", "yes", "box", "a", "answer", "a", "ok", "exit", "a")
    c.expect_boxes("a", CONFIRM, report(MSG_CORRUPT))
    c.expect_exit("a", RESULT_FAILURE)
    c.expect_untouched()
    return c


def case_record_missing(args):
    # Every file replaced, but there is no uninstall list to extend: none is created.
    c = Case(args, "record-missing")
    os.remove(os.path.join(c.folder, "uninst.lst"))
    c.drive("reg-set", windows_path(c.folder), "start", "a", c.updater("small.exe"), "box", "a",
            "answer", "a", "yes", "box", "a", "answer", "a", "ok", "exit", "a")
    c.expect_boxes("a", CONFIRM, report(MSG_RECORD_FAILED))
    c.expect_exit("a", RESULT_RECORD_FAILED)
    c.expect_updated("small.exe", None)
    check("uninst.lst" not in c.files(), "an uninstall list was created")
    return c


def case_write_failed(args):
    # A folder where system.arc's temporary file must go: staging fails after readme.txt was staged,
    # and the clean-up removes readme.txt's temporary file again.
    c = Case(args, "write-failed")
    os.mkdir(os.path.join(c.folder, "system.arc.tmp"))
    c.drive("reg-set", windows_path(c.folder), "start", "a", c.updater("small.exe"), "box", "a",
            "answer", "a", "yes", "box", "a", "answer", "a", "ok", "exit", "a")
    c.expect_boxes("a", CONFIRM, report(MSG_FAILED))
    c.expect_exit("a", RESULT_WRITE_FAILED)
    c.expect_untouched(extra=["system.arc.tmp/"])
    return c


def case_release(args):
    # The updater built with --from/--to, applied by the real updater to a copy of OLD: the folder
    # becomes NEW apart from the dropped file, the record and the package's hash list (NEW holds none).
    c = Case(args, "release")
    shutil.rmtree(c.folder)
    write_tree(c.folder, RELEASE_OLD)
    with open(os.path.join(c.folder, "uninst.lst"), "wb") as f:
        f.write(b"game.exe\n\x00")
    c.drive("reg-set", windows_path(c.folder), "start", "a", c.updater("release.exe"), "box", "a",
            "answer", "a", "yes", "box", "a", "answer", "a", "ok", "exit", "a")
    c.expect_boxes("a", CONFIRM, report(MSG_DONE))
    c.expect_exit("a", 0)
    entries, _ = package_entries(os.path.join(args.work, "release.exe"))
    check([name for name, _ in entries] == ["data.arc", "ed.dat", "op.dat", "new.txt", "説明.txt", "OVX.hvl"],
          f"package entries {[name for name, _ in entries]}")
    expected = {n: hashlib.sha256(d).hexdigest() for n, d in RELEASE_NEW.items()}
    expected["old.txt"] = hashlib.sha256(RELEASE_OLD["old.txt"]).hexdigest()
    expected["OVX.hvl"] = hashlib.sha256(entries[-1][1]).hexdigest()
    record = (b"game.exe\ndata.arc\nmovie\\ed.dat\nmovie\\op.dat\nnew.txt\n" + "説明.txt".encode("cp932") +
              b"\nOVX.hvl\n\x00")
    expected["uninst.lst"] = hashlib.sha256(record).hexdigest()
    got = tree_digest(c.folder)
    check(got == expected, f"install folder holds {sorted(got)}; differing: "
                           f"{sorted(n for n in set(got) | set(expected) if got.get(n) != expected.get(n))}")
    status, output = wine(args.mkupdater, "check", c.updater("release.exe"), windows_path(c.folder))
    print(output, end="")
    check(status == 0 and "6 entries: 6 UPDATED, 0 OLD, 0 MISSING; 6 recorded; 0 left behind" in output,
          f"mkupdater check gave {status}")
    return c


def image_fields(path):
    """The checksum and the certificate table's (offset, size) from an image's headers."""
    with open(path, "rb") as f:
        head = f.read(0x400)
    optional = struct.unpack_from("<I", head, 0x3C)[0] + 24
    return struct.unpack_from("<I", head, optional + 64)[0], struct.unpack_from("<II", head, optional + 96 + 8 * 4)


def case_signed(args):
    # The signed updater checks out with osslsigncode and with mkupdater, and installs like the
    # unsigned one. Signing the bare image instead is refused when the updater is built from it.
    work, certificates = args.work, os.path.join(args.work, "certificates")
    signed, unsigned = os.path.join(work, "signed.exe"), os.path.join(work, "small.exe")
    c = Case(args, "signed")
    status, output = run("osslsigncode", "verify", "-CAfile", os.path.join(certificates, "ca.pem"), "-in", signed)
    print(output, end="")
    check(status == 0 and "Signature verification: ok" in output, "osslsigncode verify failed on the signed updater")
    check("invalid PE checksum" not in output, "the signed updater's checksum is wrong")
    # The checksum mkupdater wrote for the whole unsigned updater is the one osslsigncode computes.
    checksum, table = image_fields(unsigned)
    status, output = run("osslsigncode", "verify", "-in", unsigned)
    check(table == (0, 0) and f"PE checksum   : {checksum:08X}" in output and "invalid PE checksum" not in output,
          f"osslsigncode does not confirm the unsigned updater's checksum {checksum:08X}: {output}")
    again = os.path.join(c.dir, "signed-again.exe")
    sign(certificates, unsigned, again)
    check(sha(again) == sha(signed), "signing again with the same key and time gave other bytes")

    # The table is the last thing in the file, and mkupdater says so.
    _, (at, size) = image_fields(signed)
    check(at >= os.path.getsize(unsigned) and at + size == os.path.getsize(signed), f"certificate table {at}+{size}")
    status, output = wine(args.mkupdater, "verify", windows_path(signed))
    print(output, end="")
    check(status == 0 and f"certificate table: offset 0x{at:X}, {size} bytes, in place" in output,
          f"mkupdater verify ended with {status}")

    signed_image = os.path.join(c.dir, "signed-image.exe")
    sign(certificates, args.updater, signed_image)
    refused = os.path.join(c.dir, "refused.exe")
    status, output = wine(args.mkupdater, "build", "--image", windows_path(signed_image), "-o", windows_path(refused),
                          windows_path(os.path.join(work, "src", "readme.txt")))
    print(output, end="")
    check(status == 2 and "sign the finished updater, not the image" in output and len(output.splitlines()) == 1,
          f"a signed image was not refused as it should be (status {status})")
    check(not os.path.exists(refused), "a refused build left its output")

    c.drive("reg-set", windows_path(c.folder), "start", "a", c.updater("signed.exe"), "box", "a", "answer", "a", "yes",
            "box", "a", "answer", "a", "ok", "exit", "a")
    c.expect_boxes("a", CONFIRM, report(MSG_DONE))
    c.expect_exit("a", 0)
    hvl = hash_list_name(args, "signed.exe").encode("cp932")
    c.expect_updated("signed.exe", OLD_RECORD[:-1] + b"system.arc\n" + hvl + b"\n\x00")
    return c


CASES = {
    "complete": case_complete,
    "declined": case_declined,
    "not-installed": case_not_installed,
    "busy": case_busy,
    "second-updater": case_second_updater,
    "stop-no": case_stop_no,
    "stop-yes": case_stop_yes,
    "closed": case_closed,
    "quit": case_quit,
    "damaged": case_damaged,
    "record-missing": case_record_missing,
    "write-failed": case_write_failed,
    "release": case_release,
    "signed": case_signed,
}

SKIP = 77


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--driver", required=True)
    parser.add_argument("--updater", required=True)
    parser.add_argument("--mkupdater", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("case", choices=["prepare", *CASES])
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    if args.case == "prepare":
        return prepare(args)
    if not os.environ.get("DISPLAY"):
        print("skipped: the updater's windows need a display (run under xvfb-run, as `make test` does)")
        return SKIP
    try:
        case = CASES[args.case](args)
    except CaseFailed as failure:
        print(f"FAILED: {failure}")
        return 1
    case.finish()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
