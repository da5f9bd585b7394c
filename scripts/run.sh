#!/usr/bin/env bash
# Installs what is missing, builds the program and the stand-in, registers the
# desktop entry, starts the stand-in with the sample drive and runs the program
# against it. The stand-in stops when the program ends; the script ends with
# the program's exit status. Arguments go to the program.
#   bash scripts/run.sh [--automation]
set -euo pipefail
cd "$(dirname "$0")/.."

# The address the default build's settings name (config/standin-settings.json).
port=53682
base=http://127.0.0.1:$port
program=$PWD/build/release/src/pairsweep
standin=$PWD/build/release/sandbox/pairsweep-standin
log=$PWD/build/release/pairsweep-standin.log

say() { echo "run: $*" >&2; }

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target pairsweep pairsweep-standin
bash scripts/install-desktop-entry.sh "$program"

# A process already on the port is not reused: nothing tells which drive it
# serves, and this script must not stop what it did not start.
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  say "port $port is already taken, and the program only talks to $base."
  say "If it is a stand-in you started, stop it, or run build/release/src/pairsweep against it directly."
  exit 1
fi

"$standin" --port "$port" --drive sandbox/sample-drive.json >"$log" 2>&1 &
standin_pid=$!
# shellcheck disable=SC2317 # run by the EXIT trap
stop_standin() {
  kill -TERM "$standin_pid" 2>/dev/null || return 0
  wait "$standin_pid" 2>/dev/null || true
}
trap stop_standin EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for _ in $(seq 100); do
  kill -0 "$standin_pid" 2>/dev/null || { say "the stand-in did not start:"; cat "$log" >&2; exit 1; }
  curl -sf -o /dev/null --max-time 1 "$base/json/" && break
  sleep 0.1
done
curl -sf -o /dev/null --max-time 1 "$base/json/" || { say "the stand-in does not answer on $base (log: $log)"; exit 1; }
say "stand-in on $base with sandbox/sample-drive.json (pid $standin_pid, log $log)"

status=0
"$program" "$@" || status=$?
exit "$status"
