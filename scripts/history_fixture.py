#!/usr/bin/env python3
"""Writes a week of made-up temperature log ending now, in the log's own
format, for trying the history window and for its screenshot: a night frost,
a warm afternoon, a little noise, and the sensor lost for 40 minutes.

    python3 scripts/history_fixture.py FOLDER [DAYS [CELSIUS_NOW]]

With CELSIUS_NOW the curve is moved so that it ends there, beside the
simulated sensor's reading.
"""
import math
import os
import random
import sys
import time

HEADER = "time,celsius_mean,celsius_min,celsius_max,readings,sensor,port"


def iso(utc):
    t = time.localtime(utc)
    off = t.tm_gmtoff
    sign = "-" if off < 0 else "+"
    off = abs(off)
    return time.strftime("%Y-%m-%dT%H:%M:%S", t) + "%s%02d:%02d" % (sign, off // 3600, off // 60 % 60)


def main():
    folder = sys.argv[1]
    days = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    end = float(sys.argv[3]) if len(sys.argv) > 3 else None
    os.makedirs(folder, exist_ok=True)
    rnd = random.Random(18)
    now = int(time.time()) // 60 * 60
    files = {}
    gap_from = now - 2 * 86400 - 5 * 3600

    def base(utc):
        local = time.localtime(utc)
        hour = local.tm_hour + local.tm_min / 60.0
        day = (utc - (now - days * 86400)) / 86400.0
        return 6.0 + 1.2 * math.sin(day * 1.3) + 5.5 * math.sin((hour - 9.0) / 24.0 * 2 * math.pi)

    shift = 0.0 if end is None else end - base(now)
    for start in range(now - days * 86400, now - 60, 60):
        if gap_from <= start < gap_from + 40 * 60:
            continue
        local = time.localtime(start)
        value = base(start) + shift
        readings = [round((value + rnd.gauss(0, 0.08)) * 16) for _ in range(60)]
        row = "%s,%.4f,%.4f,%.4f,60,0000015B1CA2H,COM1" % (
            iso(start), sum(readings) / 60 / 16, min(readings) / 16, max(readings) / 16)
        name = time.strftime("%Y-%m.csv", local)
        files.setdefault(name, []).append(row)
    for name, rows in files.items():
        with open(os.path.join(folder, name), "w") as out:
            out.write(HEADER + "\n" + "\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
