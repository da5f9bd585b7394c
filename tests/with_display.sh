#!/bin/sh
# Runs a command under a virtual display of its own. Xvfb picks a free display
# number itself (-displayfd), so tests started side by side never share one;
# xvfb-run -a guesses a number from lock files, and two runs that guess alike
# end up with one server and a refused connection.
set -eu
dir=$(mktemp -d /tmp/pairsweep-display-XXXXXX)
mkfifo "$dir/number"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$dir/number" 2>"$dir/log" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$dir"' EXIT
number=$(head -n 1 "$dir/number")
if [ -z "$number" ]; then
  echo "with_display.sh: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
unset XAUTHORITY
status=0
DISPLAY=":$number" "$@" || status=$?
exit "$status"
