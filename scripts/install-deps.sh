#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libboost1.81-dev
  libcurl4-openssl-dev
  libicu-dev
  libglib2.0-dev
  libbrotli-dev
  libgtest-dev googletest
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth dbus iproute2 libxtst-dev
  # The splash benchmark composites the transparent windows, as a desktop does.
  xcompmgr
  libsecret-1-dev gnome-keyring librsvg2-common
  desktop-file-utils xdg-utils libglib2.0-bin file curl
  # Video and audio previews play through GStreamer: mp4/H.264, webm, mp3, ogg.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page build (Vite 8) needs Node.js 20.19 or newer with npm; Debian 12's own
# nodejs is 18, so it is not installed from apt.
node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' ||
  { echo "install-deps: the page build needs Node.js >= 20.19 with npm" >&2; exit 1; }
