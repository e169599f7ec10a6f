#!/usr/bin/env python3
"""Time of `ombrel decode jbig2` on damaged copies of the JBIG2 fixtures.

For every fixture: the intact file's time (best of 5 whole processes), then
single-byte mutations (each sampled byte position set to 0x00, 0xFF and its
complement) and cuts (at sampled lengths), each run once as a whole process
with a 20 s time-out. The goal: no damaged copy takes more than 10 times the
intact file's time or 1 s, whichever is more. Prints one row per fixture
(the slowest damaged copy, its ratio to the allowance) and the copies over
the allowance, and exits 1 when there is any.

    bench/jbig2/damage_times.py [path/to/ombrel] [--positions N] [--jbig2dec]

--positions N samples N byte positions per file (default 300; every byte of
files up to that size). --jbig2dec times jbig2dec on the same copies, side
by side (the slowest of its runs and the ratio ours / its).
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def run(argv, timeout=20.0):
    start = time.perf_counter()
    try:
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout)
    except subprocess.TimeoutExpired:
        return timeout
    return time.perf_counter() - start


def positions(size, wanted):
    if size <= wanted:
        return list(range(size))
    # The first bytes (file and segment headers) all, then evenly spread.
    head = list(range(min(64, size)))
    step = max(1, (size - 64) // max(1, wanted - 64))
    return head + list(range(64, size, step))


def main():
    args = sys.argv[1:]
    tool = os.path.join(ROOT, "build/release/tools/ombrel")
    wanted = 300
    peer = False
    while args:
        a = args.pop(0)
        if a == "--positions":
            wanted = int(args.pop(0))
        elif a == "--jbig2dec":
            peer = True
        else:
            tool = a
    fixtures = os.path.join(ROOT, "tests/fixtures/jbig2")
    names = sorted(n for n in os.listdir(fixtures) if n.endswith((".jbig2", ".jb2")))
    try:
        load = open("/proc/loadavg").read().split()[0]
    except OSError:
        load = "?"
    print(f"machine load (1 min) at start: {load}")
    over = []
    header = f"{'fixture':44} {'bytes':>6} {'intact ms':>9} {'copies':>6} {'worst ms':>9} {'of allowance':>12}"
    if peer:
        header += f" {'jbig2dec worst ms':>17} {'ratio':>6}"
    print(header)
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out.raw")
        copy = os.path.join(work, "copy.jbig2")
        for name in names:
            data = open(os.path.join(fixtures, name), "rb").read()
            intact = min(run([tool, "decode", "jbig2", os.path.join(fixtures, name), out]) for _ in range(5))
            allowance = max(10 * intact, 1.0)
            copies = []
            for p in positions(len(data), wanted):
                for value in (0x00, 0xFF, data[p] ^ 0xFF):
                    if value != data[p]:
                        copies.append((f"byte {p} = 0x{value:02X}", data[:p] + bytes([value]) + data[p + 1:]))
            for p in positions(len(data), wanted // 3):
                if p > 0:
                    copies.append((f"cut at {p}", data[:p]))
            worst, worstPeer = 0.0, 0.0
            for what, bytes_ in copies:
                with open(copy, "wb") as f:
                    f.write(bytes_)
                t = run([tool, "decode", "jbig2", copy, out])
                worst = max(worst, t)
                if t > allowance:
                    over.append((name, what, t))
                if peer:
                    worstPeer = max(worstPeer, run(["jbig2dec", "-o", out, copy]))
            row = f"{name:44} {len(data):6} {intact * 1e3:9.1f} {len(copies):6} {worst * 1e3:9.1f} {worst / allowance:12.2f}"
            if peer:
                row += f" {worstPeer * 1e3:17.1f} {worst / worstPeer if worstPeer else 0:6.2f}"
            print(row, flush=True)
    for name, what, t in over:
        print(f"OVER: {name}: {what}: {t * 1e3:.0f} ms")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
