#!/usr/bin/env python3
"""What a reading costs the whole program, beside digitemp and owserver.

`ds18b20-station --print` runs as its users run it, over ds18b20-sim behind a
pseudo-terminal (a [Ports] link), started directly. From its second reading
on, so that start-up drops out: the CPU time of all its threads (the kernel's
/proc/PID/task/*/schedstat) over SECONDS, per reading; and in a run of its
own under `strace -f`, the system calls from the second reading's line to the
last one's, per reading. With echoes per burst, and with echoes one by one
(--wire-time: each echo after its own time on the wire). digitemp_DS9097 and
owserver + owread read the same simulator in the same run, started directly
and timed by wait4().

    bench/station_cost.py BUILD_DIR [SECONDS, default 60]
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def cpu_ms(usage):
    return (usage.ru_utime + usage.ru_stime) * 1000.0


class Simulator:
    def __init__(self, sim, work, options):
        self.link = os.path.join(work, "tty")
        self.process = subprocess.Popen(
            [sim, "--link", self.link, "--temp", "21.5", *options],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.path = self.process.stdout.readline().decode().strip()
        for _ in range(100):
            if os.path.exists(self.link):
                break
            time.sleep(0.05)

    def stop(self):
        self.process.terminate()
        self.process.wait()


def quiet_dir(build):
    """A folder of its own for a run, outside /tmp: the station watches the
    folder its port's link is in, and other programs' temporary files in a
    busy /tmp would wake it as no adapter's folder (/dev, /dev/serial/by-id)
    would."""
    parent = os.path.join(os.path.abspath(build), "bench-work")
    os.makedirs(parent, exist_ok=True)
    return tempfile.mkdtemp(dir=parent)


def children_of(pid):
    try:
        return open(f"/proc/{pid}/task/{pid}/children").read().split()
    except OSError:
        return []


def thread_cpu_ns(pid):
    """Time on a CPU so far of all the threads of `pid`."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            total += int(open(f"/proc/{pid}/task/{task}/schedstat").read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def count_lines(path):
    with open(path) as f:
        return f.read().count("\n")


def wait_for_lines(path, count, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end and count_lines(path) < count:
        time.sleep(0.05)
    return count_lines(path)


def calls_between_readings(trace):
    """System calls from the second reading's line to the last one's, per
    reading, in an `strace -f` log (a reading is a write of its line to
    standard output)."""
    calls = 0
    readings = []
    for line in open(trace):
        parts = line.split(None, 1)
        if len(parts) < 2 or parts[1].startswith(("<...", "+++", "---")):
            continue
        calls += 1
        if re.match(r'write\(1, "[0-9-]+T[^"]* 21\.5000 ', parts[1]):
            readings.append(calls)
    if len(readings) < 3:
        return None
    return (readings[-1] - readings[1]) / (len(readings) - 2)


def station_run(build, seconds, one_by_one, trace=None):
    """One run of the station over a simulator of its own, measured from its
    second reading on: readings per second and CPU per reading, and with
    `trace` the system calls per reading."""
    work = quiet_dir(build)
    sim = Simulator(os.path.join(build, "sim", "ds18b20-sim"), work,
                    ["--wire-time"] if one_by_one else [])
    settings = os.path.join(work, "settings.ini")
    with open(settings, "w") as f:
        f.write(f"[General]\nCOM port=1\nUI-View Path=\n[Ports]\nCOM1={sim.link}\n"
                f"[Log]\nFolder={work}/log\n")
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=f"{work}/config",
               XDG_DATA_HOME=f"{work}/data", XDG_STATE_HOME=f"{work}/state",
               XDG_RUNTIME_DIR=f"{work}/runtime")
    os.makedirs(f"{work}/runtime", mode=0o700, exist_ok=True)
    argv = [os.path.join(build, "station", "ds18b20-station"), "--settings", settings, "--print"]
    if trace:
        argv = ["strace", "-f", "-s", "80", "-o", trace, *argv]
    out_path = os.path.join(work, "out")
    out = open(out_path, "w")
    err = open(os.path.join(work, "err"), "w")
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
    pid = process.pid
    if trace:
        # The station itself is stopped at the end, so that strace sees it
        # exit and finishes its log.
        for _ in range(100):
            children = children_of(pid)
            if children:
                pid = int(children[0])
                break
            time.sleep(0.05)
    result = None
    first = wait_for_lines(out_path, 2, 30)
    if first >= 2 and os.path.exists(f"/proc/{pid}/task"):
        cpu0, t0 = thread_cpu_ns(pid), time.monotonic()
        time.sleep(seconds)
        cpu1, t1 = thread_cpu_ns(pid), time.monotonic()
        readings = count_lines(out_path) - first
        if readings > 0:
            result = {"cpu": (cpu1 - cpu0) / 1e6 / readings, "rate": readings / (t1 - t0)}
    if result is None:
        sys.stderr.write(open(os.path.join(work, "err")).read())
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    os.wait4(process.pid, 0)
    process.returncode = 0
    out.close()
    err.close()
    if trace and result is not None:
        result["calls"] = calls_between_readings(trace)
    sim.stop()
    shutil.rmtree(work, ignore_errors=True)
    return result


def station_cost(build, seconds, one_by_one):
    """CPU and readings per second from one run; system calls from another,
    under strace (which slows the program down, not what it calls)."""
    result = station_run(build, seconds, one_by_one)
    if result is None:
        return None
    if shutil.which("strace"):
        with tempfile.TemporaryDirectory(dir=os.path.join(os.path.abspath(build),
                                                          "bench-work")) as work:
            traced = station_run(build, min(seconds, 30), one_by_one,
                                 os.path.join(work, "trace"))
            if traced is not None:
                result["calls"] = traced["calls"]
    return result


def run_direct(argv):
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
    out = process.stdout.read().decode(errors="replace")
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = status
    return out, cpu_ms(usage)


def digitemp_cost(sim_path, seconds):
    if not shutil.which("digitemp_DS9097"):
        return None
    work = tempfile.mkdtemp()
    sim = Simulator(sim_path, work, [])
    config = os.path.join(work, "digitemprc")
    run_direct(["digitemp_DS9097", "-q", "-i", "-s", sim.path, "-c", config])
    cpu, runs, good = 0.0, 0, 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        out, ms = run_direct(["digitemp_DS9097", "-q", "-a", "-c", config])
        cpu += ms
        runs += 1
        good += "21.5" in out
    sim.stop()
    shutil.rmtree(work, ignore_errors=True)
    return cpu / runs, good, runs


def owserver_cost(sim_path, seconds):
    if not (shutil.which("owserver") and shutil.which("owread")):
        return None
    work = tempfile.mkdtemp()
    sim = Simulator(sim_path, work, [])
    server = f"127.0.0.1:{40000 + os.getpid() % 20000}"
    process = subprocess.Popen(["owserver", f"--passive={sim.path}", "-p", server,
                                "--foreground", "--error_level=0"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    read = ["owread", "-s", server, "/uncached/28.A21C5B010000/temperature"]
    for _ in range(200):
        if "21.5" in run_direct(read)[0]:
            break
        time.sleep(0.05)
    clients, reads, good = 0.0, 0, 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        out, ms = run_direct(read)
        clients += ms
        reads += 1
        good += "21.5" in out
    process.send_signal(signal.SIGTERM)
    _, _, usage = os.wait4(process.pid, 0)
    process.returncode = 0
    sim.stop()
    shutil.rmtree(work, ignore_errors=True)
    return (cpu_ms(usage) + clients) / reads, clients / reads, good, reads


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: station_cost.py BUILD_DIR [SECONDS]")
    build = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    sim_path = os.path.join(build, "sim", "ds18b20-sim")
    print(f"# The whole program per reading beside its peers, {time.strftime('%Y-%m-%d')}, "
          f"{os.cpu_count()} cores, {seconds:.0f} s each\n")
    print("| program | CPU per reading | system calls per reading | readings per second |")
    print("|---|---|---|---|")
    ours = {}
    for one_by_one in (False, True):
        r = station_cost(build, seconds, one_by_one)
        ours[one_by_one] = r
        what = "echoes one by one" if one_by_one else "echoes per burst"
        if r is None:
            print(f"| ds18b20-station --print, {what} | no readings | | |")
            continue
        calls = f"{r['calls']:.1f}" if r.get("calls") else "strace missing"
        print(f"| ds18b20-station --print, {what} | {r['cpu']:.2f} ms | {calls} | "
              f"{r['rate']:.2f} |")
    digitemp = digitemp_cost(sim_path, seconds)
    if digitemp:
        print(f"| digitemp_DS9097 -a, one whole run | {digitemp[0]:.2f} ms | | "
              f"({digitemp[1]}/{digitemp[2]} runs right) |")
    owserver = owserver_cost(sim_path, seconds)
    if owserver:
        print(f"| owserver --passive + owread /uncached/…/temperature | {owserver[0]:.2f} ms "
              f"(owread alone {owserver[1]:.2f}) | | ({owserver[2]}/{owserver[3]} reads right) |")
    if digitemp and ours.get(True) and ours.get(False):
        print(f"\nThe station's CPU per reading against digitemp's per run: "
              f"{ours[False]['cpu'] / digitemp[0]:.2f} (echoes per burst), "
              f"{ours[True]['cpu'] / digitemp[0]:.2f} (one by one)")


if __name__ == "__main__":
    main()
