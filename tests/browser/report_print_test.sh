#!/usr/bin/env bash
# The hand-over report as its reader gets it: a day of two cameras with gaps, an overlap, a
# file that is no recording and one with a hostile name joined by corvane-join with
# --report html --hash sha256; Chromium opens the report (nothing may load or run, no column
# may be cut, each checksum must be sha256sum's) and prints it to PDF on A4; the PDF must have
# the pages this report takes, and page 1, made a PNG by pdftoppm, must leave its right margin
# blank (nothing printed past the page's edge).
# Usage: report_print_test.sh BIN_DIR OUT_DIR [PNG_COPY]   (PNG_COPY: e.g. docs/handover-report.png)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 out=$2 copy=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/src"
"$here/setup.sh"

# CAM01: 08:00:00 and 08:00:02, then a gap to 08:15:00 and 08:15:01 (overlapping by 1 s);
# CAM02: 08:01:00, then a gap to 08:05:00 and 08:05:02.
for run in CAM01:080000:2 CAM01:081500:1 CAM01:081501:1 CAM02:080100:1 CAM02:080500:2; do
  IFS=: read -r camera start count <<<"$run"
  "$here/../../tools/make_samples.sh" "$work/src" --count "$count" --seconds 2 --camera "$camera" \
    --start "20240315_$start" --maker "$bin/corvane-make-recording" >/dev/null
done
cp "$work/src/CAM02_20240315_080502.mp4" "$work/src/<img src=x onerror=alert(1)>.mp4"
head -c 3000 /dev/zero | tr '\0' 'x' >"$work/src/CAM01_20240315_080003.mp4"
(cd "$work/src" && sha256sum -- *.mp4) >"$work/sums"

status=0
"$bin/corvane-join" --quiet --hash sha256 --report html -o "$work/out/day" "$work/src"/*.mp4 || status=$?
[ "$status" -eq 1 ] || { echo "corvane-join ended $status, not 1 (one file is no recording)"; exit 1; }
report="$work/out/day (report).html"
node "$here/report_print.mjs" "$report" "$out/report.pdf" "$work/sums" >"$out/report-summary.json" ||
  { cat "$out/report-summary.json"; exit 1; }

# Nine rows, a timeline and the files: two A4 pages.
pages=$(pdfinfo "$out/report.pdf" | awk '/^Pages:/ {print $2}')
[ "$pages" -eq 2 ] || { echo "the PDF has $pages pages, not 2"; exit 1; }
pdftotext -f "$pages" -l "$pages" "$out/report.pdf" - | grep -q "Times are in UTC" ||
  { echo "the last page does not end the report"; exit 1; }
pdftoppm -f 1 -l 1 -r 80 -png -singlefile "$out/report.pdf" "$out/report-page1"
# The right margin (12 mm; the outer 8 mm looked at) is blank: no column ran past the page.
width=$(identify -format '%w' "$out/report-page1.png")
band=$((8 * 80 * 10 / 254))
darkest=$(convert "$out/report-page1.png" -crop "${band}x+$((width - band))+0" -colorspace gray \
  -format '%[fx:minima]' info:)
awk -v d="$darkest" 'BEGIN { exit !(d > 0.97) }' ||
  { echo "something is printed in the right margin (darkest $darkest)"; exit 1; }
[ -z "$copy" ] || cp "$out/report-page1.png" "$copy"
echo "report printed: $pages pages, right margin blank, $(grep -c '"sha256"' "$out/report-summary.json") checksums as sha256sum's"
