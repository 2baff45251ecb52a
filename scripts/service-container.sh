#!/usr/bin/env bash
# The station package as a user installs and runs it, in a booted Debian 12
# (systemd 252, cgroup v2, device policy enforced): the package alone on a
# minimal system, the service enabled as the README says, reading
# ds18b20-sim through a [Ports] link. It checks that
#   - the device policy is enforced at all (a service with DevicePolicy=strict
#     is refused /dev/zero), or nothing below would mean anything;
#   - an adapter that appears after the service started is opened;
#   - the status line (systemctl status) follows the state: waiting for the
#     adapter, the reading with its time, the sensor lost and back, the
#     adapter gone and back;
#   - `systemctl stop` ends the service in less than 2 s;
#   - the watchdog restarts a process that stopped working (SIGSTOP);
#   - a weather file outside the state directory is refused with advice
#     naming ReadWritePaths=, and written once the drop-in allows it;
#   - a port outside the device policy is refused with advice naming
#     DeviceAllow= and systemctl edit, and let through once the drop-in
#     allows it.
#
# usage: sudo scripts/service-container.sh STATION_DEB [ROOT]
#   STATION_DEB  ds18b20-station_*.deb (scripts/build-deb.sh makes it)
#   ROOT         the container's folder, made with debootstrap when it has
#                no systemd yet (default /var/tmp/ds18b20-station-container)
# needs: root, debootstrap, systemd-container (systemd-nspawn), the network
#        for Debian's mirror. Not run in CI: booting a container needs
#        privileges CI does not have. Takes about 4 minutes, most of them
#        the watchdog's 30 s, the restart's 10 s and two weather intervals.
set -euo pipefail

deb=$(realpath "${1:?usage: $0 STATION_DEB [ROOT]}")
root=${2:-/var/tmp/ds18b20-station-container}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

[ "$(id -u)" -eq 0 ] || {
  echo "$0: must run as root (debootstrap, chroot, systemd-nspawn)" >&2
  exit 1
}
for tool in debootstrap systemd-nspawn; do
  command -v "$tool" >/dev/null || {
    echo "$0: $tool is missing (apt-get install debootstrap systemd-container)" >&2
    exit 1
  }
done

if [ ! -x "$root/usr/bin/systemctl" ]; then
  echo "== a minimal Debian 12 with systemd in $root"
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus bookworm "$root" "$mirror"
fi
echo "== the station package alone"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
chroot "$root" apt-get update -qq
chroot "$root" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --reinstall "/tmp/$(basename "$deb")" |
  grep -E 'newly installed|disk space' || true

# The check runs inside the booted container as a service of its own, writes
# its findings to /root/check.log and powers the container off.
install -m 0755 /dev/stdin "$root/usr/local/sbin/ds18b20-check" <<'CHECK'
#!/bin/bash
set -u
exec >/root/check.log 2>&1
failures=0
pass() { echo "ok:   $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
unit=ds18b20-thermometer
status() { systemctl show -p StatusText --value "$unit"; }
# Waits up to $2 s for the status line to match the pattern $1.
wait_status() {
  local i
  for ((i = 0; i < $2 * 5; i++)); do
    if [[ $(status) =~ $1 ]]; then
      pass "status: $(status)"
      return 0
    fi
    sleep 0.2
  done
  fail "status is '$(status)', not /$1/ within $2 s"
}
# Waits up to $2 s for a journal line of the unit containing $1.
wait_log() {
  local i
  for ((i = 0; i < $2 * 5; i++)); do
    if journalctl -b -u "$unit" --no-pager -o cat | grep -qF -- "$1"; then
      pass "log: $(journalctl -b -u "$unit" --no-pager -o cat | grep -F -- "$1" | tail -1)"
      return 0
    fi
    sleep 0.2
  done
  fail "no log line '$1' within $2 s"
}
# The simulated adapter appears: its terminal is made the serial port's
# group and mode (root:dialout, 0660), as udev makes a real one; a terminal
# as the simulator gets it belongs to root:tty and would be refused to the
# service's user.
sim_start() {
  local i
  systemd-run -q --unit=ds18b20-sim -p StandardInput=file:/run/ds18b20-sim/commands \
    /usr/bin/ds18b20-sim --temp 21.4375 --link /run/ds18b20-sim/adapter
  for ((i = 0; i < 50; i++)); do
    [ -e /run/ds18b20-sim/adapter ] && break
    sleep 0.1
  done
  chgrp dialout "$(readlink -f /run/ds18b20-sim/adapter)"
  chmod 0660 "$(readlink -f /run/ds18b20-sim/adapter)"
}

echo "== versions"
systemctl --version | head -1
dpkg-query -W ds18b20-station
dpkg-query -W -f='${Package}\n' | grep -E 'libqt6(gui|widgets)' && fail "desktop libraries installed"

echo "== the device policy is enforced"
out=$(systemd-run -q --wait --pipe -p DevicePolicy=strict -p 'DeviceAllow=/dev/null rw' \
  /bin/sh -c 'head -c1 /dev/zero >/dev/null' 2>&1)
if grep -q 'Operation not permitted' <<<"$out"; then
  pass "/dev/zero refused: $out"
else
  fail "/dev/zero not refused under DevicePolicy=strict ($out): the policy is not enforced"
fi
grep -E 'tty|rfcomm|pts' /proc/devices | tr '\n' ' '
echo

echo "== enabled as the README says, before the adapter is there"
# A container used before starts as that run left it.
systemctl disable -q --now "$unit" 2>/dev/null
rm -rf "/etc/systemd/system/$unit.service.d" /var/lib/ds18b20-thermometer/wx.txt /srv/aprs
systemctl daemon-reload
mkdir -p /etc/ds18b20-thermometer /run/ds18b20-sim
mkfifo /run/ds18b20-sim/commands
# Held open for writing, so the simulator's input never ends.
exec 3<>/run/ds18b20-sim/commands
cat >/etc/ds18b20-thermometer/DS18B20.INI <<'INI'
[General]
COM port=1
UI-View Path=wx.txt
Interval=1
[Ports]
COM1=/run/ds18b20-sim/adapter
INI
systemctl enable --now "$unit"
wait_status '^COM1 not available, waiting for it$' 10

echo "== the adapter appears"
sim_start
wait_log 'first reading on COM1: 21.4 °C' 15
wait_status '^on COM1, 21\.4 °C at [0-9]{2}:[0-9]{2}$' 5

echo "== the sensor lost and back"
echo 'sensor remove' >&3
wait_status '^on COM1, no answer from the sensor \(last 21\.4 °C at [0-9:]{5}\)$' 10
echo 'sensor return' >&3
wait_status '^on COM1, 21\.4 °C at [0-9:]{5}$' 10

echo "== the adapter gone and back"
systemctl stop ds18b20-sim
wait_status '^COM1 adapter gone, waiting for it \(last 21\.4 °C at [0-9:]{5}\)$' 10
sim_start
wait_log 'adapter on COM1 back' 15
wait_status '^on COM1, 21\.4 °C at [0-9:]{5}$' 10

echo "== the weather file in the state directory"
wait_log "weather file written" 75
cat -A /var/lib/ds18b20-thermometer/wx.txt
ls -l /var/lib/ds18b20-thermometer/wx.txt

echo "== systemctl stop"
start=$(date +%s%N)
systemctl stop "$unit"
took=$((($(date +%s%N) - start) / 1000000))
if [ "$took" -lt 2000 ]; then pass "stopped in $took ms"; else fail "stop took $took ms"; fi
journalctl -b -u "$unit" --no-pager -o cat | tail -3

echo "== the watchdog restarts a stopped process"
systemctl start "$unit"
wait_status '^on COM1, 21\.4 °C at [0-9:]{5}$' 15
pid=$(systemctl show -p MainPID --value "$unit")
kill -STOP "$pid"
echo "process $pid stopped at $(date +%T)"
for ((i = 0; i < 90; i++)); do
  sleep 1
  new=$(systemctl show -p MainPID --value "$unit")
  [ "$new" != "$pid" ] && [ "$new" != 0 ] && [ "$(systemctl is-active "$unit")" = active ] && break
done
restarts=$(systemctl show -p NRestarts --value "$unit")
if [ "$new" != "$pid" ] && [ "$restarts" -ge 1 ]; then
  pass "restarted at $(date +%T) as process $new (NRestarts=$restarts)"
else
  fail "not restarted: MainPID $new, NRestarts=$restarts"
fi
journalctl -b -u "$unit" --no-pager -o cat | grep -iE 'watchdog|restart' | tail -3
wait_status '^on COM1, 21\.4 °C at [0-9:]{5}$' 15

echo "== a weather file outside the state directory"
mkdir -p /srv/aprs
sed -i 's|^UI-View Path=.*|UI-View Path=/srv/aprs/wx.txt|' /etc/ds18b20-thermometer/DS18B20.INI
systemctl restart "$unit"
wait_log 'ReadWritePaths=/srv/aprs' 75
# Allowed by the unit, and writable by its user.
mkdir -p "/etc/systemd/system/$unit.service.d"
printf '[Service]\nReadWritePaths=/srv/aprs\n' >"/etc/systemd/system/$unit.service.d/weather.conf"
chgrp ds18b20-thermometer /srv/aprs
chmod g+w /srv/aprs
systemctl daemon-reload
systemctl restart "$unit"
wait_log 'weather file written: /srv/aprs/wx.txt' 75
systemctl status "$unit" --no-pager | head -12

echo "== a port outside the device policy"
# A character device of no serial driver (the number of /dev/net/tun), open
# to everyone by its mode: only the unit's device policy refuses it.
mknod -m 0666 /dev/ttyDENIED c 10 200
sed -i 's|^COM1=.*|COM1=/dev/ttyDENIED|' /etc/ds18b20-thermometer/DS18B20.INI
systemctl restart "$unit"
wait_log 'add DeviceAllow=/dev/ttyDENIED rw, then "systemctl restart ds18b20-thermometer"' 10
printf '[Service]\nDeviceAllow=/dev/ttyDENIED rw\n' >"/etc/systemd/system/$unit.service.d/port.conf"
systemctl daemon-reload
systemctl restart "$unit"
sleep 2
if journalctl -u "$unit" --no-pager -o cat -n 5 | grep -q 'ttyDENIED: Operation not permitted'; then
  fail "still refused with the drop-in"
else
  pass "the drop-in lets the open through: $(journalctl -u "$unit" --no-pager -o cat -n 5 |
    grep -F 'ttyDENIED' | tail -1)"
fi
rm -f "/etc/systemd/system/$unit.service.d/port.conf" /dev/ttyDENIED

echo "== the journal"
journalctl -b -u "$unit" -u ds18b20-sim --no-pager -o short-precise | tail -40

echo "== result"
if [ "$failures" -eq 0 ]; then echo "RESULT: PASS"; else echo "RESULT: FAIL ($failures)"; fi
systemctl --no-block poweroff
CHECK
cat >"$root/etc/systemd/system/ds18b20-check.service" <<'UNIT'
[Unit]
Description=Check of the ds18b20-station service
After=multi-user.target
[Service]
Type=oneshot
ExecStart=/usr/local/sbin/ds18b20-check
TimeoutStartSec=15min
[Install]
WantedBy=multi-user.target
UNIT
chroot "$root" systemctl enable ds18b20-check.service
rm -f "$root/root/check.log"

echo "== booting the container"
# Without systemd on the host there is no machine manager to register with,
# and no unit to move into. cgroup v2 inside, so that the container's systemd
# enforces device policies with BPF programs, and the bpf() call allowed.
nspawn=(systemd-nspawn --boot -D "$root" --system-call-filter=bpf)
[ -d /run/systemd/system ] || nspawn+=(--register=no --keep-unit)
SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 timeout 20m "${nspawn[@]}" >"$root.console.log" 2>&1 || true
chroot "$root" systemctl disable -q ds18b20-check.service

cat "$root/root/check.log"
grep -qx 'RESULT: PASS' "$root/root/check.log"
