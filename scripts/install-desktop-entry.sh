#!/usr/bin/env bash
# Installs the desktop entry and icon for the current user and makes the
# program the handler of quenterby-pairsweep: links, which the browser hands
# over after sign-in.
#   scripts/install-desktop-entry.sh PROGRAM
set -euo pipefail

id=com.quenterby.pairsweep
scheme=quenterby-pairsweep
root=$(cd "$(dirname "$0")/.." && pwd)

die() { echo "install-desktop-entry: $*" >&2; exit 1; }

[ $# -eq 1 ] || die "usage: $0 PROGRAM"
program=$1
for tool in desktop-file-validate update-desktop-database xdg-mime file; do
  command -v "$tool" >/dev/null || die "$tool is missing; run scripts/install-deps.sh"
done

# The path must fit an entry that GLib can start: no line break (one line per
# key), UTF-8 (desktop-file-validate only warns), and no %: Exec can hold it as
# %%, but GLib looks the program up without undoing that and skips the entry.
# Checked again once absolute, as $(...) drops trailing line breaks and the
# working folder's path may hold any of these.
check_path() {
  case $1 in
    *[[:cntrl:]]*) die "the program path holds a control character" ;;
    *%*) die "the program path holds %, which GLib cannot launch from a desktop entry" ;;
  esac
  printf '%s' "$1" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1 || die "the program path is not UTF-8"
}
check_path "$program"
program=$(realpath -s -- "$program") || die "$1 is not an executable file"
check_path "$program"
if [ ! -f "$program" ] || [ ! -x "$program" ]; then die "$program is not an executable file"; fi

# Exec quoting: inside double quotes " ` $ \ take a backslash, then the
# value's own escaping doubles every backslash. The path is quoted only when it
# holds a reserved character, because xdg-open's generic fallback (xdg-utils
# 1.1) splits Exec on spaces and does not strip quotes.
exec_program=$program
case $program in
  *[[:space:]\"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`]*)
    exec_program=\"$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')\" ;;
esac

# The icon goes to the hicolor folder of its pixel size.
logo=$root/ui/public/logo.png
size=$(file -b "$logo" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1x\2/p')
case $size in
  '') die "$logo is not a PNG image" ;;
  *x*) [ "${size%x*}" = "${size#*x}" ] || die "$logo is $size; a theme icon must be square" ;;
esac

data_home=${XDG_DATA_HOME:-$HOME/.local/share}
apps=$data_home/applications
icons=$data_home/icons/hicolor

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
entry=$staging/$id.desktop
while IFS= read -r line; do
  case $line in
    *@PROGRAM@*) line=${line%%@PROGRAM@*}$exec_program${line#*@PROGRAM@} ;;
  esac
  printf '%s\n' "$line"
done <"$root/desktop/$id.desktop.in" >"$entry"
# A last check of the whole entry, the template included.
desktop-file-validate "$entry" || die "the desktop entry for $program is not valid"

mkdir -p "$apps" "$icons/$size/apps"
install -m 644 "$logo" "$icons/$size/apps/$id.png"
# Icon caches compare the theme folder's time.
touch "$icons"
install -m 644 "$entry" "$apps/$id.desktop"
update-desktop-database "$apps"
xdg-mime default "$id.desktop" "x-scheme-handler/$scheme"

echo "installed $apps/$id.desktop (Exec $program) and $icons/$size/apps/$id.png"
