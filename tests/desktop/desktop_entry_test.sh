#!/bin/sh
# The desktop entry as the desktop uses it: installed into a private home,
# valid, the default handler of the scheme, and started with a sign-in link by
# the desktop's own openers, for program paths that need Exec quoting.
# Runs under a session bus and a display (see CMakeLists.txt).
#   desktop_entry_test.sh SOURCE_DIR
set -eu
install=$1/scripts/install-desktop-entry.sh
logo=$1/ui/public/logo.png
entry=com.quenterby.pairsweep.desktop
handler=x-scheme-handler/quenterby-pairsweep
# Percent escapes and & must arrive untouched: the program reads code and state from them.
link='quenterby-pairsweep://auth?code=M.C5%2Bx&state=abc%3Aonedrive'

root=$(mktemp -d /tmp/pairsweep-desktop-XXXXXX)
trap 'rm -rf "$root"' EXIT
# A desktop session would make xdg-open hand over to its own tool.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID MATE_DESKTOP_SESSION_ID \
  WAYLAND_DISPLAY BROWSER

failures=0
fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

homes=0
new_home() {
  homes=$((homes + 1))
  home=$root/$homes
  export HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
}

# DIR/recorder writes its argument count and then each argument, one a line, to DIR/received.
make_recorder() {
  mkdir -p "$1"
  cat >"$1/recorder" <<'EOF'
#!/bin/sh
out=$(dirname "$0")/received
printf '%s\n' "$#" "$@" >"$out.part" && mv "$out.part" "$out"
EOF
  chmod +x "$1/recorder"
}

install_entry() {
  bash "$install" "$@" </dev/null >"$home/install.log" 2>&1 || { fail "install: $(cat "$home/install.log")"; return 1; }
}

# gio open starts the program and returns without waiting for it; a busy
# machine may take a while to get there.
received_link() {
  tries=0
  while [ ! -f "$1/received" ] && [ $tries -lt 1200 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  [ -f "$1/received" ] && [ "$(cat "$1/received")" = "$(printf '1\n%s' "$link")" ]
}

# OPENER DIR: opens the link with "gio open" or xdg-open; DIR/recorder must get it.
open_link() {
  opener=$1 target=$2
  rm -f "$target/received"
  # From another folder, so a relative Exec could not be found.
  case $opener in
    gio) (cd / && gio open "$link") ;;
    xdg-open) (cd / && xdg-open "$link") ;;
  esac </dev/null >"$home/open.log" 2>&1 || fail "$opener: $(cat "$home/open.log")"
  received_link "$target" || fail "$opener: the program got $(cat "$target/received" 2>/dev/null || echo nothing)"
}

# Another application that already handles the scheme and is the default: the
# install must take the default over, not merely add a handler.
add_rival() {
  make_recorder "$home/rival"
  mkdir -p "$XDG_DATA_HOME/applications"
  printf '%s\n' '[Desktop Entry]' Type=Application Name=Rival "Exec=$home/rival/recorder %u" \
    'MimeType=x-scheme-handler/quenterby-pairsweep;' >"$XDG_DATA_HOME/applications/rival.desktop"
  update-desktop-database "$XDG_DATA_HOME/applications"
  xdg-mime default rival.desktop "$handler"
}

# NAME FOLDER relative|absolute OPENERS
scheme_handler_case() {
  case_name=$1
  new_home
  add_rival
  dir=$home/$2
  make_recorder "$dir"
  if [ "$3" = relative ]; then
    (cd "$dir" && install_entry ./recorder) || return 0
  else
    install_entry "$dir/recorder" || return 0
  fi
  desktop-file-validate "$XDG_DATA_HOME/applications/$entry" || fail "desktop-file-validate"
  [ "$(xdg-mime query default "$handler")" = "$entry" ] || fail "xdg-mime names $(xdg-mime query default "$handler")"
  cmp -s "$logo" "$XDG_DATA_HOME/icons/hicolor/256x256/apps/com.quenterby.pairsweep.png" || fail "icon not in hicolor/256x256"
  for opener in $4; do open_link "$opener" "$dir"; done
  [ ! -e "$home/rival/received" ] || fail "the other handler was started"
}

# xdg-open's generic fallback (xdg-utils 1.1) splits Exec on spaces and keeps
# quotes, so it can start only a path that needs no quoting.
scheme_handler_case "plain path, given relative" plain relative "gio xdg-open"
scheme_handler_case "path with a space" "Pairsweep build" absolute gio
# shellcheck disable=SC2016 # the $ and ` are part of the folder name
scheme_handler_case "path with quotes, backslash and shell characters" \
  'q"d$b\t`a'"'"'&;(x)#~*?<>|' absolute gio

case_name="a second install replaces the first program"
new_home
make_recorder "$home/old"
make_recorder "$home/new"
if install_entry "$home/old/recorder" && install_entry "$home/new/recorder"; then
  open_link gio "$home/new"
  [ ! -e "$home/old/received" ] || fail "the first program was started"
fi

# NAME PATH: refused with a message, and nothing installed.
refused_case() {
  case_name=$1
  new_home
  if bash "$install" "$2" </dev/null >"$home/install.log" 2>&1; then fail "installed"; fi
  grep -q 'install-desktop-entry: ' "$home/install.log" || fail "no message: $(cat "$home/install.log")"
  [ ! -e "$XDG_DATA_HOME/applications/$entry" ] || fail "an entry was written"
  [ ! -e "$XDG_CONFIG_HOME/mimeapps.list" ] || fail "the handler was set"
}

refused_case "missing program" "$root/none/recorder"
make_recorder "$root/not executable" && chmod -x "$root/not executable/recorder"
refused_case "program not executable" "$root/not executable/recorder"
make_recorder "$root/100%"
refused_case "percent sign in the path" "$root/100%/recorder"
bad_name=$(printf 'latin1 \351t\351')
make_recorder "$root/$bad_name"
refused_case "path that is not UTF-8" "$root/$bad_name/recorder"
make_recorder "$root/line
break"
refused_case "line break in the path" "$root/line
break/recorder"

[ $failures -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "desktop entry: all cases passed"
