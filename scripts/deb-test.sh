#!/usr/bin/env bash
# The Debian package as a user gets it: built and checked by lintian (scripts/make-deb.sh),
# installed with apt-get, its programs run from /usr/bin (corvane-join's --help, its manual
# page, a join of three sample recordings checked by ffprobe, the window started on the
# offscreen platform), the metainfo and desktop entry validated, then removed (purged), after
# which no file of it may be left. Needs root (or sudo) for apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
deb=$(scripts/make-deb.sh | tail -n 1)
echo "== $deb"
dpkg-deb --info "$deb" | sed -n '/Depends/p'
work=$(mktemp -d)
cleanup() {
  "${sudo_cmd[@]}" apt-get purge -y -qq corvane-files >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# A version of the package installed before (a developer's machine) is taken away first.
"${sudo_cmd[@]}" apt-get purge -y -qq corvane-files >/dev/null 2>&1 || true
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$(realpath "$deb")" >/dev/null
mapfile -t files < <(dpkg -L corvane-files | while read -r f; do [ -d "$f" ] || echo "$f"; done)
echo "installed ${#files[@]} files"

# The installed programs, as a user starts them (PATH, not the build).
[ "$(command -v corvane-join)" = /usr/bin/corvane-join ]
# (Read whole, then searched: grep -q stopping early would end the writer with SIGPIPE.)
help=$(/usr/bin/corvane-join --help)
grep -q "^SYNOPSIS" <<<"$help"
[ "$(man -w corvane-join)" = /usr/share/man/man1/corvane-join.1.gz ]
page=$(zcat /usr/share/man/man1/corvane-join.1.gz)
grep -qF "hand\\-over report" <<<"$page"  # the page holds --report html
tools/make_samples.sh "$work/samples" --count 3 --seconds 2 --maker build/deb/bin/corvane-make-recording >/dev/null
/usr/bin/corvane-join --quiet --hash sha256 --report html -o "$work/out/joined" "$work/samples"/*.mp4
scripts/check-joined.sh "$work/out/joined.mp4" "$work/samples"/*.mp4 >/dev/null
(cd "$work/out" && sha256sum -c --quiet joined.mp4.sha256)
[ -s "$work/out/joined (report).html" ]
# The window starts (its settings file found through /etc) and keeps running until stopped.
status=0
QT_QPA_PLATFORM=offscreen timeout 5 /usr/bin/corvane-files >/dev/null 2>&1 || status=$?
[ "$status" -eq 124 ] || { echo "the installed window ended with $status"; exit 1; }
[ "$(readlink -f /usr/lib/corvane-files/corvane-files.ini)" = /etc/corvane-files/corvane-files.ini ]
appstreamcli validate --no-net --pedantic /usr/share/metainfo/*.metainfo.xml >/dev/null ||
  appstreamcli validate --no-net /usr/share/metainfo/*.metainfo.xml
desktop-file-validate /usr/share/applications/corvane-files.desktop

# Removed with its conffile: nothing of it is left.
"${sudo_cmd[@]}" apt-get purge -y -qq corvane-files >/dev/null
left=()
for f in "${files[@]}" /etc/corvane-files /usr/lib/corvane-files /usr/share/doc/corvane-files; do
  [ -e "$f" ] || [ -L "$f" ] && left+=("$f")
done
if ((${#left[@]})); then
  echo "left after removal: ${left[*]}"
  exit 1
fi
if dpkg -s corvane-files >/dev/null 2>&1; then echo "still known to dpkg"; exit 1; fi
echo "deb: built, lintian clean of errors, installed, joined, removed without a trace"
