#!/usr/bin/env python3
"""The headless runner with a name whose code page 932 trail byte is 0x5C ("ソフト表.dat": ソ is 83 5C,
表 is 95 5C). Neither byte may be taken for a separator: the run ends 0x00000000 and the file lands
in the install folder under its own bytes. Usage: run_update_trail_byte.py RUN_UPDATE"""
import os
import struct
import subprocess
import sys
import tempfile

NAME = "ソフト表.dat".encode("cp932")
DATA = bytes(range(256)) * 3


def updater():
    # Program image padded to the package offset, header, one directory entry, the file's bytes.
    image = b"MZ".ljust(0x20000, b"\0")
    header = b"PackFile    " + struct.pack("<I", 1)
    entry = NAME.ljust(16, b"\0") + struct.pack("<II", 0, len(DATA)) + b"\0" * 8
    return image + header + entry + DATA


def main():
    assert NAME == b"\x83\x5c\x83\x74\x83\x67\x95\x5c.dat", NAME
    with tempfile.TemporaryDirectory() as work:
        package = os.path.join(work, "updater.exe")
        folder = os.path.join(work, "game")
        os.mkdir(folder)
        with open(package, "wb") as f:
            f.write(updater())
        with open(os.path.join(folder, "uninst.lst"), "wb") as f:
            f.write(b"\0")
        run = subprocess.run([sys.argv[1], package, folder], capture_output=True)
        out = run.stdout.decode().strip()
        names = sorted(os.listdir(os.fsencode(folder)))
        ok = True
        if run.returncode != 0 or out != "0x00000000":
            print(f"result {out!r}, exit status {run.returncode}; stderr {run.stderr!r}")
            ok = False
        if names != sorted([NAME, b"uninst.lst"]):
            print(f"install folder holds {names}")
            ok = False
        else:
            with open(os.path.join(os.fsencode(folder), NAME), "rb") as f:
                if f.read() != DATA:
                    print("the installed file's bytes differ")
                    ok = False
            with open(os.path.join(folder, "uninst.lst"), "rb") as f:
                record = f.read()
            if record != NAME + b"\n\0":
                print(f"record {record!r}")
                ok = False
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
