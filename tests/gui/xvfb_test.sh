#!/usr/bin/env bash
# Drives the real SDL window in an X display of its own with xdotool, takes a
# screenshot of the display and compares it with the headless run of the
# same session, the window on one render worker per processor and the
# headless run on the two bands or four tiles ("--workers 2"). Exit 77
# (skipped) when the X tools are missing.
set -u
bin=${1:?usage: xvfb_test.sh QUELMAR_BINARY}
# shellcheck source=xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"
start_display 1024x768 90

# The session: rotation stopped before the first frame, so every frame shows
# the same picture; then a mode change, a hot key, a click on "culling   ",
# a panel drag and a notch of the wheel over the viewport.
# The display libraries keep a few blocks to the end of the process; leak
# checking is for the program's own memory, which the headless runs cover.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
    "$bin" --model heart --do 'key F11' >"$work/app.log" 2>&1 &
app_pid=$!
xdotool search --sync --onlyvisible --name Quelmar >/dev/null 2>&1 || fail "no window"
sleep 1

# Escape ends the window's program with status 0.
quit_window() {
    local status=0
    xdotool key Escape
    for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    wait "$app_pid"; status=$?
    app_pid=""
    if [ "$status" -ne 0 ]; then head -60 "$work/app.log"; fail "exit status $status after Escape"; fi
}

# A fresh window on the heart, rotation stopped.
start_window() {
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
        "$bin" --model heart --do 'key F11' "$@" >"$work/app.log" 2>&1 &
    app_pid=$!
    xdotool search --sync --onlyvisible --name Quelmar >/dev/null 2>&1 || fail "no window"
    sleep 1
}

# The status line in the window, with the pointer on "zoom in  ", holds
# exactly the strip as drawn on its own: nothing covers any of its pixels.
check_status_line() {
    start_window
    xdotool mousemove 640 50; settle
    shot "$work/hover-window.png" || fail "no screenshot with the hover text"
    convert "$work/hover-window.png" -crop 500x25+5+5 +repage "$work/strip-window.png" ||
        fail "cropping the status line"
    "$bin" --headless --model heart --do 'key F11' --do 'move 640 50' \
        --do "status $work/strip-alone.png" || fail "headless run for the status strip"
    local ink diff_pixels
    ink=$(convert "$work/strip-alone.png" -format '%[fx:mean]' info:)
    [ "$ink" != "0" ] || fail "no hover text in the status strip"
    diff_pixels=$(compare -metric AE "$work/strip-window.png" "$work/strip-alone.png" null: 2>&1)
    [ "$diff_pixels" = "0" ] || fail "the status line differs from its strip in $diff_pixels pixels"
    quit_window
}

# The wheel over the panel scrolls it, the same as headless, and leaves the
# zoom as it was.
check_panel_wheel() {
    start_window
    xdotool mousemove 700 100; settle
    xdotool click 5; settle
    xdotool click 5; settle
    xdotool mousemove 10 740; settle
    shot "$work/wheel-window.png" || fail "no screenshot after the wheel"
    local headless=("$bin" --headless --workers 2 --model heart --do 'key F11')
    "${headless[@]}" --do 'move 700 100' --do 'wheel -2' --do 'move 10 740' --do 'frames 3' \
        --do "screenshot $work/wheel-headless.png" --do "stats $work/wheel.json" ||
        fail "headless run with the wheel"
    "${headless[@]}" --do 'move 10 740' --do 'frames 3' --do "screenshot $work/still.png" \
        --do "stats $work/still.json" || fail "headless run without the wheel"
    local diff_pixels
    diff_pixels=$(compare -metric AE "$work/wheel-window.png" "$work/wheel-headless.png" null: 2>&1)
    [ "$diff_pixels" = "0" ] || fail "panels after the wheel differ in $diff_pixels pixels"
    diff_pixels=$(compare -metric AE "$work/wheel-headless.png" "$work/still.png" null: 2>&1)
    [ "$diff_pixels" != "0" ] || fail "the wheel did not scroll the panel"
    [ "$(grep -o '"projection_scale": [^,]*' "$work/wheel.json")" = \
        "$(grep -o '"projection_scale": [^,]*' "$work/still.json")" ] || fail "the wheel zoomed"
    quit_window
}

shot() {  # shot FILE: the display as PNG
    xwd -root -silent | convert xwd:- "$1" 2>/dev/null
}
settle() { sleep 0.6; }

xdotool key space; settle
xdotool key F12; settle
xdotool mousemove 635 232; settle
xdotool click 1; settle
xdotool mousemove 692 100; settle
xdotool mousedown 1; settle
xdotool mousemove 692 130; settle
xdotool mousemove 692 160; settle
xdotool mouseup 1; settle
xdotool mousemove 300 300; settle
xdotool click 4; settle
xdotool mousemove 10 740; settle
shot "$work/window.png" || fail "no screenshot of the display"

"$bin" --headless --workers 2 --model heart --do 'key F11' --do 'key Space' --do 'key F12' \
    --do 'move 635 232' --do 'press 635 232' --do 'release 635 232' \
    --do 'move 692 100' --do 'press 692 100' --do 'move 692 130' --do 'move 692 160' \
    --do 'release 692 160' --do 'move 300 300' --do 'wheel 1' --do 'move 10 740' --do 'frames 3' \
    --do "screenshot $work/headless.png" --do "stats $work/stats.json" ||
    fail "headless run"

grep -q '"mode_name": "Flat Shading"' "$work/stats.json" || fail "mode name after Space"
grep -q '"rotary": "z"' "$work/stats.json" || fail "option after the hot key"
grep -q '"culling": "on"' "$work/stats.json" || fail "option after the click"

diff_pixels=$(compare -metric AE "$work/window.png" "$work/headless.png" null: 2>&1)
if [ "$diff_pixels" != "0" ]; then
    compare "$work/window.png" "$work/headless.png" "$work/diff.png" 2>/dev/null
    mkdir -p "${QUELMAR_GUI_ARTIFACTS:-/tmp/quelmar-gui}"
    cp "$work"/*.png "${QUELMAR_GUI_ARTIFACTS:-/tmp/quelmar-gui}/" 2>/dev/null
    fail "window and headless screenshots differ in $diff_pixels pixels"
fi

# The help overlay on F10, scrolled a notch, in the window and headless.
xdotool key F10; settle
xdotool click 5; settle
shot "$work/help-window.png" || fail "no screenshot of the help overlay"
"$bin" --headless --model heart --do 'key F11' --do 'key F10' --do 'wheel -1' --do 'frames 2' \
    --do "screenshot $work/help-headless.png" || fail "headless run with the help overlay"
diff_pixels=$(compare -metric AE "$work/help-window.png" "$work/help-headless.png" null: 2>&1)
[ "$diff_pixels" = "0" ] || fail "help overlays differ in $diff_pixels pixels"
xdotool key F10; settle

# The panel after the drag: the first control of row 12 is in view.
quit_window

# A file name in German and Chinese letters in the built-in chooser, which
# the program opens without a model file: the selected row shows the name as
# the font draws it on its own (not as "?"), and Escape cancels the start.
check_non_ascii_name_in_chooser() {
    local name="Fels_größe_模型.3ds" dir="$work/chooser" program drawn
    program=$(realpath "$bin")
    drawn="$(dirname "$program")/quelmar_text_image"
    [ -x "$drawn" ] || fail "no $drawn"
    mkdir -p "$dir"
    cp "$(dirname "$0")/../data/models/3ds/fels.3ds" "$dir/$name" || fail "no fels.3ds"
    (cd "$dir" && ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" exec "$program") \
        >"$work/chooser.log" 2>&1 &
    app_pid=$!
    timeout 30 xdotool search --sync --onlyvisible --name Quelmar >/dev/null 2>&1 ||
        { head -20 "$work/chooser.log"; fail "no chooser window"; }
    sleep 1
    shot "$work/chooser.png" || fail "no screenshot of the chooser"
    # The selected row, the first file after "../": 16 rows from y = 30 + 40 + 16,
    # the name from x = 8, on the row's green.
    "$drawn" "$name" 0x205020 "$work/name-alone.png" || fail "cannot draw the name"
    local width
    width=$(identify -format %w "$work/name-alone.png")
    convert "$work/chooser.png" -crop "${width}x16+8+86" +repage "$work/name-shown.png"
    diff_pixels=$(compare -metric AE "$work/name-shown.png" "$work/name-alone.png" null: 2>&1)
    if [ "$diff_pixels" != "0" ]; then
        mkdir -p "${QUELMAR_GUI_ARTIFACTS:-/tmp/quelmar-gui}"
        cp "$work"/chooser.png "$work"/name-*.png "${QUELMAR_GUI_ARTIFACTS:-/tmp/quelmar-gui}/"
        fail "the chooser's row differs from the name drawn alone in $diff_pixels pixels"
    fi
    xdotool key Escape
    wait "$app_pid"; status=$?
    app_pid=""
    [ "$status" -eq 0 ] || { head -20 "$work/chooser.log"; fail "status $status after cancelling"; }
    echo "the chooser shows $name as drawn on its own"
}

check_status_line
check_panel_wheel
check_non_ascii_name_in_chooser

echo "window and headless agree; the status line is whole; the wheel scrolls the panel;" \
    "Escape ended the program with status 0"
exit 0
