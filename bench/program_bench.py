#!/usr/bin/env python3
"""The running program, measured from outside: start-up, CPU, UI-thread
answers and peak memory. Runs inside a display and a D-Bus session of its own
(bench/run.sh starts both). Prints tables; asserts nothing.

  program_bench.py PROGRAM SIMULATOR XPING [SECONDS]

- Start-up: from just before the process is started to its main window being
  visible (xdotool, polled every 5 ms), and to the first reading in its title
  (the taskbar text gains a degree sign).
- CPU: time on a CPU of all the process's threads over SECONDS of measuring,
  from /proc/PID/task/*/schedstat, as a share of one core; with the sensor answering behind an
  echo latency of 0, 2, 8, 16, 32, 40, 80, 100, 200, 400 and 800 ms (the
  later ones for a third of
  SECONDS), and with the simulated adapter gone silent (no echo at all), once
  behind a link followed at 0 ms and once after the 800 ms one.
- Readings per second: the simulator counts the resets it sees; a cycle makes
  two, so half of them per second are the cycles run, each ending in a
  reading while the sensor answers. CPU per reading follows from both.
- UI thread: _NET_WM_PING sent to the window every 10 ms (bench_xping), the
  longest and the 99th-percentile answer time; an answer waits for whatever
  the UI thread is doing, so the longest is its longest blocked stretch per
  tick. Measured in its own span after the CPU span, so pinging adds nothing
  to the CPU figure.
- Memory: peak resident size (VmHWM in /proc/PID/status) at the end.
"""

import os
import subprocess
import sys
import tempfile
import time

from bench_folders import own_folders

program, simulator, xping = sys.argv[1:4]
seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 60.0
ping_seconds = 15.0


def cpu_seconds(pid):
    # Time on a CPU of all the process's threads, in nanoseconds from the
    # scheduler: the clock ticks of /proc/PID/stat are too coarse for 0.3 %.
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total / 1e9


def status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def xdotool(*args):
    r = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    return r.stdout.strip()


def ping(window):
    out = subprocess.run([xping, window, str(ping_seconds), "10"], capture_output=True,
                         text=True, timeout=ping_seconds + 30).stdout.split()
    if len(out) != 4:
        return None
    return int(out[0]), float(out[1]), float(out[2]), float(out[3])


work = tempfile.mkdtemp(prefix="ds18b20-bench.")
link = os.path.join(work, "ttyDS18B20")
sim = subprocess.Popen([simulator, "--temp", "21.5", "--wire-time", "--link", link],
                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
sim.stdout.readline()


def sim_command(line):
    sim.stdin.write(line + "\n")
    sim.stdin.flush()
    return sim.stdout.readline().strip()


settings = os.path.join(work, "DS18B20.INI")
with open(settings, "w") as f:
    f.write("[General]\nCOM port=1\nUI-View Path=%s\nInterval=1\nOn Top=1\n[Ports]\nCOM1=%s\n"
            % (os.path.join(work, "wx.txt"), link))

t0 = time.monotonic()
app = subprocess.Popen([program, "--settings", settings], env=own_folders(work))
window = ""
while not window and time.monotonic() - t0 < 30:
    window = xdotool("search", "--onlyvisible", "--pid", str(app.pid)).split("\n")[0]
    if not window:
        time.sleep(0.005)
shown = time.monotonic() - t0
first = None
while window and time.monotonic() - t0 < 30:
    if "°" in xdotool("getwindowname", window):
        first = time.monotonic() - t0
        break
    time.sleep(0.005)

def resets():
    for field in sim_command("status").split():
        if field.startswith("resets="):
            return int(field.split("=", 1)[1])
    return 0


rows = []
cases = [("answering, latency %d ms" % ms, ms, None, seconds if ms == 0 else seconds / 3,
          ms in (0, 2, 16, 40, 100)) for ms in (0, 2, 8, 16, 32, 40, 80, 100, 200, 400, 800)]
# Silent behind a link followed at 0 ms (a local port), and behind one
# followed at 800 ms, whose deadline still allows for that latency.
cases.insert(1, ("adapter silent (no echo), after 0 ms", 0, "on", seconds, True))
cases.append(("adapter silent (no echo), after 800 ms", 0, "on", seconds / 3, True))
for case, latency, fault, span, pinged in cases:
    sim_command("latency-ms %d" % latency)
    sim_command("fault no-adapter %s" % ("on" if fault else "off"))
    time.sleep(2 + latency / 100.0)  # slow links take a few cycles to be followed
    r0, c0, w0 = resets(), cpu_seconds(app.pid), time.monotonic()
    time.sleep(span)
    r1, c1, w1 = resets(), cpu_seconds(app.pid), time.monotonic()
    pings = ping(window) if window and pinged else None
    per_second = 0.0 if fault else (r1 - r0) / 2 / (w1 - w0)
    rows.append((case, 100.0 * (c1 - c0) / (w1 - w0), c1 - c0, w1 - w0, pings, per_second))
sim_command("fault no-adapter off")
peak = status(app.pid, "VmHWM")
resident = status(app.pid, "VmRSS")

if window:
    subprocess.run(["xdotool", "windowclose", window], capture_output=True)
try:
    app.wait(timeout=10)
except subprocess.TimeoutExpired:
    app.terminate()
    app.wait()
sim.terminate()
sim.wait()

print("\nStart-up (xdotool polled every 5 ms; targets: first reading <= 1.5 s)\n")
print("| %-36s | %8s |" % ("from process start to", "seconds"))
print("|%s|%s|" % ("-" * 38, "-" * 10))
print("| %-36s | %8.3f |" % ("main window visible", shown))
print("| %-36s | %8s |" % ("first reading in the title (°)",
                           "%.3f" % first if first is not None else "none"))
print("\nWhile measuring over ds18b20-sim --wire-time (targets: one reading a second up to\n"
      "80 ms, one every 5 s up to 800 ms; CPU <= 0.3 %% answering; longest UI stall < 25 ms\n"
      "at 2 ms; pings every 10 ms for %.0f s, ms)\n" % ping_seconds)
print("| %-38s | %9s | %9s | %9s | %11s | %11s | %9s |" % (
    "case", "CPU %", "readings/s", "CPU ms/rd", "ping median", "ping p99", "ping max"))
print("|%s|%s|%s|%s|%s|%s|%s|" % ("-" * 28, "-" * 11, "-" * 11, "-" * 11, "-" * 13, "-" * 13,
                                  "-" * 11))
for case, share, used, wall, pings, per_second in rows:
    p = pings or (0, float("nan"), float("nan"), float("nan"))
    per_reading = "%9.3f" % (1000.0 * used / (per_second * wall)) if per_second > 0 else "%9s" % "-"
    print("| %-38s | %9.3f | %10.2f | %s | %11.3f | %11.3f | %9.3f |" % (
        case, share, per_second, per_reading, p[1], p[2], p[3]))
print("\nMemory (target: peak <= 45 MB)\n")
print("| %-38s | %9s |" % ("", "MB"))
print("|%s|%s|" % ("-" * 28, "-" * 11))
print("| %-38s | %9.1f |" % ("peak resident (VmHWM)", peak / 1024))
print("| %-38s | %9.1f |" % ("resident at the end", resident / 1024))
