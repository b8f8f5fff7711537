#!/usr/bin/env python3
"""How long `qrsflash info` takes to load and describe a 2 MB PIC24 HEX file, next to Debian's
python3-intelhex (IntelHex(F)) and srecord (srec_info F -intel) on the same file.

    bench/hexcompare.py build/src/cli/qrsflash [--runs N]

The file is made here: every program-memory row of the PIC24EP512GP806 filled (16-byte data
records, phantom bytes 0x00, an extended linear address record every 64 KiB) and the eight
configuration bytes, the layout of a real firmware image at full size. Each tool runs N times;
the tools take turns, and the median wall time of a whole process (start-up included) counts.
`qrsflash info` on a file holding only the end record shows what the program's start alone costs.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

PROGRAM_BYTES = 0x557FF * 2 + 2      # program memory 0x000000-0x0557FF, two HEX bytes per address unit
CONFIG_INDEX = 0x1F00008             # configuration register 0xF80004
SYSTEM_PYTHON = "/usr/bin/python3"   # the Debian interpreter python3-intelhex is installed for


def record(address, rtype, data):
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, rtype]) + bytes(data)
    return ":" + body.hex().upper() + "%02X" % ((-sum(body)) & 0xFF)


def image_lines():
    lines, upper, seed = [], -1, 12345
    def extend(addr):
        nonlocal upper
        if addr >> 16 != upper:
            upper = addr >> 16
            lines.append(record(0, 0x04, [upper >> 8, upper & 0xFF]))
    for addr in range(0, PROGRAM_BYTES, 16):
        extend(addr)
        data = []
        for k in range(16):
            if k % 4 == 3:
                data.append(0)          # phantom byte
            else:
                seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
                data.append(seed >> 16 & 0xFF)
        lines.append(record(addr & 0xFFFF, 0x00, data))
    for i in range(8):
        addr = CONFIG_INDEX + 4 * i
        extend(addr)
        lines.append(record(addr & 0xFFFF, 0x00, [0xCF, 0xFF, 0x00, 0x00]))
    lines.append(":00000001FF")
    return lines


def run_seconds(cmd, env=None, status=0):
    t0 = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    if r.returncode != status:
        sys.exit("%s failed with status %d" % (" ".join(cmd), r.returncode))
    return time.perf_counter() - t0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("qrsflash")
    ap.add_argument("--runs", type=int, default=7)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as d:
        f = os.path.join(d, "full.hex")
        with open(f, "w") as out:
            out.write("\r\n".join(image_lines()) + "\r\n")
        # The program's start alone: a file of nothing but its end record (which fails to load).
        empty = os.path.join(d, "empty.hex")
        with open(empty, "w") as out:
            out.write(":00000001FF\r\n")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=d, XDG_CACHE_HOME=d, XDG_CONFIG_HOME=d)
        size = os.path.getsize(f)
        tools = [([a.qrsflash, "info", f], env, 0),
                 ([SYSTEM_PYTHON, "-c", "import intelhex, sys; intelhex.IntelHex(sys.argv[1])", f], None, 0),
                 (["srec_info", f, "-intel"], None, 0),
                 ([a.qrsflash, "info", empty], env, 1)]
        # The tools take turns, so a machine whose load changes meanwhile weighs on all alike.
        times = [[] for _ in tools]
        for _ in range(a.runs):
            for k, (cmd, e, status) in enumerate(tools):
                times[k].append(run_seconds(cmd, e, status))
        ours, py, srec, start = (statistics.median(t) for t in times)
    print("file: %d bytes, median of %d runs" % (size, a.runs))
    print("%-34s %8.1f ms" % ("qrsflash info", ours * 1e3))
    print("%-34s %8.1f ms   qrsflash %.2f x faster (target >= 10 x)" % ("python3-intelhex IntelHex(F)", py * 1e3, py / ours))
    print("%-34s %8.1f ms   qrsflash %.2f x faster (target >= 1 x, not slower)" % ("srec_info F -intel", srec * 1e3, srec / ours))
    print("%-34s %8.1f ms   (start-up; the most qrsflash can be faster than intelhex: %.1f x)"
          % ("qrsflash info <end record only>", start * 1e3, py / start))


if __name__ == "__main__":
    main()
