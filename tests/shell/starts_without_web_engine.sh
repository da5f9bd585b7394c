#!/bin/sh
# The program must start without the web engine's libraries: it loads them
# once its splash is on screen, since loading them first holds up the splash.
set -eu
if readelf -d "$1" | grep -E 'NEEDED.*lib(webkit2gtk|javascriptcoregtk|soup)-'; then
  echo "$1 loads the web engine at its start" >&2
  exit 1
fi
