#!/usr/bin/env python3
"""The longest stretch the running program's UI thread is kept from its event
loop while it measures, for one or more builds of the program side by side in
one run. Runs inside a display and a D-Bus session of its own; prints a
table, asserts nothing.

  xvfb-run -a dbus-run-session -- python3 bench/stall_bench.py \\
      SIMULATOR XPING SECONDS NAME=PROGRAM [NAME=PROGRAM ...]

Each program measures over its own ds18b20-sim (--wire-time); the cases are
an echo latency of 0, 2, 16, 40 and 100 ms, and the adapter gone silent. In
each case, after a few cycles to settle, bench_xping sends _NET_WM_PING every
2 ms for SECONDS and times each answer: Qt answers it from the UI thread's
event loop, so the longest answer is the longest stall (to within the 2 ms
between pings). The programs take turns case by case, so each case compares
like with like on the same load.
"""

import os
import subprocess
import sys
import tempfile
import time

from bench_folders import own_folders

simulator, xping, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
programs = [arg.split("=", 1) for arg in sys.argv[4:]]
cases = [("latency %d ms" % ms, ms, False) for ms in (0, 2, 16, 40, 100)]
cases.append(("adapter silent", 0, True))


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.strip()


class Run:
    """One program on a simulator of its own."""

    def __init__(self, name, program):
        self.name = name
        self.work = tempfile.mkdtemp(prefix="ds18b20-stall.")
        link = os.path.join(self.work, "ttyDS18B20")
        self.sim = subprocess.Popen([simulator, "--temp", "21.5", "--wire-time", "--link", link],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.sim.stdout.readline()
        settings = os.path.join(self.work, "DS18B20.INI")
        with open(settings, "w") as f:
            f.write("[General]\nCOM port=1\nUI-View Path=%s\nInterval=1\nOn Top=1\n"
                    "[Ports]\nCOM1=%s\n" % (os.path.join(self.work, "wx.txt"), link))
        self.app = subprocess.Popen([program, "--settings", settings], env=own_folders(self.work),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = ""
        started = time.monotonic()
        while time.monotonic() - started < 30:
            self.window = xdotool("search", "--onlyvisible", "--pid", str(self.app.pid))
            self.window = self.window.split("\n")[0]
            if self.window and "°" in xdotool("getwindowname", self.window):
                break
            time.sleep(0.01)

    def command(self, line):
        self.sim.stdin.write(line + "\n")
        self.sim.stdin.flush()
        return self.sim.stdout.readline().strip()

    def set_case(self, latency, silent):
        self.command("latency-ms %d" % latency)
        self.command("fault no-adapter %s" % ("on" if silent else "off"))

    def ping(self):
        out = subprocess.run([xping, self.window, str(seconds), "2"], capture_output=True,
                             text=True, timeout=seconds + 60).stdout.split()
        # pings, median, 99th percentile, longest
        return (float(out[3]), float(out[2])) if len(out) == 4 else (float("nan"),) * 2

    def end(self):
        if self.window:
            subprocess.run(["xdotool", "windowclose", self.window], capture_output=True)
        try:
            self.app.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.app.kill()
            self.app.wait()
        self.sim.terminate()
        self.sim.wait()


runs = [Run(name, program) for name, program in programs]
results = {}
for case, latency, silent in cases:
    for run in runs:
        run.set_case(latency, silent)
    # A few cycles to follow the link (and, silent, for the retries to begin).
    time.sleep(3 + latency / 25.0)
    for run in runs:
        results[(case, run.name)] = run.ping()
for run in runs:
    run.end()

print("\nLongest UI-thread stall while measuring (ms; _NET_WM_PING every 2 ms for %.0f s"
      " per case; target < 16; load average %s)\n" % (seconds, os.getloadavg()[0]))
header = "| %-16s |" % "case" + "".join(" %14s | %14s |" % (n + " max", n + " p99")
                                         for n, _ in programs)
print(header)
print("|" + "-" * 18 + "|" + "".join("-" * 16 + "|" + "-" * 16 + "|" for _ in programs))
for case, _, _ in cases:
    row = "| %-16s |" % case
    for name, _ in programs:
        worst, p99 = results[(case, name)]
        row += " %14.1f | %14.1f |" % (worst, p99)
    print(row)
