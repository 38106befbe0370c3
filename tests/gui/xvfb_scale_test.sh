#!/usr/bin/env bash
# The window at --scale 2 on a display twice the size: the picture is the
# headless picture enlarged pixel for pixel, and a click at twice the client
# coordinates lands on the same control. Exit 77 (skipped) when the X tools
# are missing.
set -u
bin=${1:?usage: xvfb_scale_test.sh QUELMAR_BINARY}
# shellcheck source=xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"
start_display 2048x1536 141

ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
    "$bin" --scale 2 --model heart --do 'key F11' >"$work/app.log" 2>&1 &
app_pid=$!
xdotool search --sync --onlyvisible --name Quelmar >/dev/null 2>&1 || fail "no window"
sleep 1
settle() { sleep 0.6; }

# A click on "culling   " at twice its client coordinates, then the pointer
# out of the way.
xdotool mousemove 1270 464; settle
xdotool click 1; settle
xdotool mousemove 20 1480; settle
xwd -root -silent | convert xwd:- "$work/window.png" 2>/dev/null || fail "no screenshot of the display"

"$bin" --headless --screen 1024x768 --model heart --do 'key F11' \
    --do 'move 635 232' --do 'press 635 232' --do 'release 635 232' --do 'move 10 740' \
    --do 'frames 3' --do "screenshot $work/headless.png" --do "stats $work/stats.json" ||
    fail "headless run"
grep -q '"culling": "on"' "$work/stats.json" || fail "option after the click"
convert "$work/headless.png" -filter point -resize 200% "$work/enlarged.png" || fail "enlarging"

diff_pixels=$(compare -metric AE "$work/window.png" "$work/enlarged.png" null: 2>&1)
if [ "$diff_pixels" != "0" ]; then
    mkdir -p "${QUELMAR_GUI_ARTIFACTS:-/tmp/quelmar-gui}"
    cp "$work"/*.png "${QUELMAR_GUI_ARTIFACTS:-/tmp/quelmar-gui}/" 2>/dev/null
    fail "scaled window and enlarged headless screenshot differ in $diff_pixels pixels"
fi

xdotool key Escape
status=0
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid"; status=$?
app_pid=""
[ "$status" -eq 0 ] || { head -60 "$work/app.log"; fail "exit status $status after Escape"; }
echo "scaled window matches the enlarged headless picture; the click landed"
exit 0
