#!/usr/bin/env python3
"""Lists the test peers left running after their test process ended, and
fails when there is any.

Every peer a test starts (tests/support/subprocess.cpp) carries
COURIER_TEST_PEER_OF=<test pid>:<test program> in its environment. A peer is
left over when that test process is gone. Only peers of test programs under
the folder given (a build folder) count, so other builds' tests on the same
machine are left alone. Peers that are being killed as the last test ends
are given a little time to go.

usage: leftover_peers.py <build folder> [--wait seconds]
"""

import argparse
import os
import sys
import time

MARKER = b"COURIER_TEST_PEER_OF="


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def owner_alive(pid, program):
    exe = None
    try:
        exe = os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return False
    return exe == program


def leftovers(folder):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = read(f"/proc/{entry}/stat")
        # A zombie is not running: its parent or init reaps it.
        if not stat or stat.rsplit(b")", 1)[-1].split()[0] == b"Z":
            continue
        environ = read(f"/proc/{entry}/environ")
        if not environ:
            continue
        for item in environ.split(b"\0"):
            if not item.startswith(MARKER):
                continue
            owner, _, program = item[len(MARKER):].decode(errors="replace").partition(":")
            if not program.startswith(folder) or not owner.isdigit():
                break
            if not owner_alive(int(owner), program):
                command = (read(f"/proc/{entry}/cmdline") or b"").replace(b"\0", b" ").decode(errors="replace")
                found.append((int(entry), command.strip(), owner, program))
            break
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--wait", type=float, default=30.0)
    args = parser.parse_args()
    folder = os.path.realpath(args.folder).rstrip("/") + "/"
    deadline = time.monotonic() + args.wait
    found = leftovers(folder)
    while found and time.monotonic() < deadline:
        time.sleep(0.2)
        found = leftovers(folder)
    if not found:
        print(f"no test peers left running for {folder}")
        return 0
    print(f"{len(found)} test peer(s) left running after their test ended:")
    for pid, command, owner, program in found:
        print(f"  pid {pid}: {command}  (started by {program}, pid {owner}, gone)")
    return 1


if __name__ == "__main__":
    sys.exit(main())
