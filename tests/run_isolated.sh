#!/bin/sh
# Runs a test in a private home: with its own session bus and an unlocked
# gnome-keyring as the Secret Service; with --locked-keyring, with a
# gnome-keyring that the bus starts on demand with nothing unlocked, so that a
# store waits on a password prompt; or with --no-secret-service, with a
# session bus that cannot be reached.
set -eu

# Where the system allows it, the test gets a loopback of its own, so that the
# stand-in's fixed port is never taken by another run or a user's own
# stand-in on this machine, and nothing else can answer in its place.
if [ -z "${PAIRSWEEP_OWN_NETWORK:-}" ] && unshare --net true 2>/dev/null; then
  PAIRSWEEP_OWN_NETWORK=1 exec unshare --net sh -c 'ip link set lo up && exec sh "$0" "$@"' "$0" "$@"
fi

mode=keyring
case "$1" in
  --no-secret-service) mode=none; shift ;;
  --locked-keyring) mode=locked; shift ;;
esac

root=$(mktemp -d /tmp/pairsweep-session-XXXXXX)
trap 'rm -rf "$root"' EXIT
export PAIRSWEEP_TEST_ROOT="$root"
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
  XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

if [ "$mode" = none ]; then
  DBUS_SESSION_BUS_ADDRESS="unix:path=$root/no-bus" "$@"
elif [ "$mode" = locked ]; then
  dbus-run-session -- "$@"
else
  # The keyring is unlocked before anything asks for it; otherwise a store waits for a prompt.
  dbus-run-session -- sh -c \
    'eval "$(printf %s pairsweep-test | gnome-keyring-daemon --unlock --components=secrets)" && exec "$@"' sh "$@"
fi
