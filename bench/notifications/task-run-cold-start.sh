#!/usr/bin/env bash
# Whole-process cold start of a reminder's task run ("--notification-task <id>"), as the timer
# starts it: process start to exit, over a private session bus with a fake notification server.
# Two cases: a run that ends quietly (the job is not due) and a run that shows its toast. Also
# checks that a task run loads no QML, Quick, GUI or audio library.
# Usage: bench/notifications/task-run-cold-start.sh [program] [driver] [runs]
#   program: what the timer starts (default build/bin/tarvello, else the notifications test driver)
#   driver:  the notifications test driver, which plays the notification server
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
driver=${2:-}
for candidate in "$driver" "$root/build/tests/notify_driver" "$root"/build-*/tests/notify_driver; do
  [[ -n "$candidate" && -x "$candidate" ]] && { driver=$candidate; break; }
done
[[ -x "$driver" ]] || { echo "no notify_driver built" >&2; exit 1; }
program=${1:-$root/build/bin/tarvello}
[[ -x "$program" ]] || program=$driver
runs=${3:-20}
command -v dbus-daemon >/dev/null || { echo "dbus-daemon is missing" >&2; exit 1; }

work=$(mktemp -d)
cleanup() {
  kill "${server_pid:-}" "${bus_pid:-}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/services" "$work/run" "$work/xdg/applications" "$work/data/notifications"
chmod 700 "$work/run"
cat > "$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=$work/bus</listen><servicedir>$work/services</servicedir>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
CONF
printf '[D-BUS Service]\nName=com.vantrelle.quorvia.ToastAgent\nExec=%s --notification-agent\n' "$program" \
  > "$work/services/com.vantrelle.quorvia.ToastAgent.service"
printf '[Desktop Entry]\nType=Application\nName=Tarvello\nExec="%s"\nX-AppUserModel-ID=com.vantrelle.quorvia\nX-AppUserModel-ToastActivatorCLSID={C922423D-86B1-4D6F-A829-5760F9E6A87C}\n' \
  "$program" > "$work/xdg/applications/tarvello.desktop"
printf 'true' > "$work/data/notifications/consent.json"

export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus" TQ_DATA_DIR="$work/data" XDG_DATA_HOME="$work/xdg" \
  XDG_DATA_DIRS="$work/none" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" TQ_TOAST_AGENT_IDLE_MS=3000
dbus-daemon --nofork --config-file "$work/bus.conf" 2>/dev/null & bus_pid=$!
for _ in $(seq 100); do [[ -S "$work/bus" ]] && break; sleep 0.05; done
"$driver" --fake-notification-server "$work/server.log" & server_pid=$!
for _ in $(seq 100); do grep -q ready "$work/server.log" 2>/dev/null && break; sleep 0.05; done

measure() { # label, id: runs the task `runs` times and prints min / median / mean in ms
  local label=$1 id=$2 times=()
  "$program" --notification-task "$id" >/dev/null 2>&1  # the agent is started on demand once
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N)
    "$program" --notification-task "$id" || { echo "task run failed" >&2; exit 1; }
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v label="$label" '
    { v[NR] = $1; s += $1 }
    END { printf "%-34s runs %3d  min %7.2f ms  median %7.2f ms  mean %7.2f ms\n", label, NR, v[1] / 1000,
          v[int((NR + 1) / 2)] / 1000, s / NR / 1000 }'
}

printf '{"id":"tq-reminder-1","title":"t","body":"b","trigger":{"kind":"date","start":"2099-01-01T00:00:00Z","at":4070908800000}}' \
  > "$work/data/notifications/tq-reminder-1.json"
printf '{"id":"tq-reminder-daily","title":"Practice","body":"Time to play","trigger":{"kind":"daily","start":"2026-05-01T18:00:00"}}' \
  > "$work/data/notifications/tq-reminder-daily.json"
echo "program: $program"
t0=$(date +%s%N); for _ in $(seq "$runs"); do /bin/true; done; t1=$(date +%s%N)
printf '%-34s runs %3d  mean %7.2f ms (reference)\n' "/bin/true" "$runs" "$(awk -v d=$((t1 - t0)) -v n="$runs" 'BEGIN { print d / n / 1e6 }')"
measure "not due (ends quietly)" tq-reminder-1
measure "fires and shows its toast" tq-reminder-daily
echo "toasts the server received: $(grep -c '"Notify"' "$work/server.log")"

libs=$(LD_DEBUG=files "$program" --notification-task tq-reminder-daily 2>&1 | grep -o 'file=[^ ]*' | sort -u || true)
heavy=$(grep -Ei 'Qt6(Qml|Quick|Gui|Widgets|Multimedia)|asound|pulse|rtaudio|jack|portaudio' <<<"$libs" || true)
echo "libraries loaded by a task run: $(wc -l <<<"$libs")"
if [[ -n "$heavy" ]]; then
  echo "FAIL: a task run loads QML, GUI or audio libraries:"; echo "$heavy"; exit 1
fi
echo "ok: no QML, Quick, GUI or audio library loaded"
