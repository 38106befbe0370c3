#!/usr/bin/env bash
# Makes the window pictures docs/window-*.png: the real window in an Xvfb
# display of 1024x768, 1920x1080 and 3840x2160 (the scale chosen from the
# display), once with the pointer on "Rm cracks " (its help on the status
# line, the panel scrolled to it by the wheel where it is out of view) and
# once after a model file that cannot be read.
#   tools/screenshots.sh [QUELMAR_BINARY]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$here/build/dev/quelmar}")
out="$here/docs"
# The tool check, the scratch folder $work, the clean-up and start_display.
# shellcheck source=../tests/gui/xvfb_common.sh
. "$here/tests/gui/xvfb_common.sh"
mkdir -p "$out"
printf 'not a model' >"$work/broken.3ds"

# shoot SIZE NAME SCALE X Y NOTCHES ACTION...: a window on the heart with the
# actions run, the wheel turned towards the user NOTCHES times and the
# pointer at client point (X, Y), then the display as docs/NAME.
shoot() {
    local size=$1 name=$2 scale=$3 x=$4 y=$5 notches=$6
    shift 6
    local actions=() a
    for a in "$@"; do actions+=(--do "$a"); done
    start_display "$size" 180
    (cd "$work" && ASAN_OPTIONS=detect_leaks=0 exec "$bin" --model heart --do 'key F11' \
        "${actions[@]}" >/dev/null 2>&1) &
    app_pid=$!
    xdotool search --sync --onlyvisible --name Quelmar >/dev/null
    sleep 1
    xdotool mousemove $((x * scale)) $((y * scale))
    sleep 0.5
    for _ in $(seq "$notches"); do xdotool click 5; sleep 0.3; done
    xdotool mousemove $((x * scale + 1)) $((y * scale))
    sleep 1
    xwd -root -silent | convert xwd:- -strip "$out/$name"
    # Ended by its id and at once: after the failed load, Escape or a
    # termination request would ask about unsaved work.
    kill -KILL "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
    echo "$out/$name"
}

# "Rm cracks " lies at panel point (170, 271): below the 250 rows that a
# 768-row client shows until two notches of the wheel scroll 80 rows.
for shot in "1024x768 1 592 2" "1920x1080 1 1488 0" "3840x2160 2 1488 0"; do
    read -r size scale viewport notches <<<"$shot"
    shoot "$size" "window-$size-hover.png" "$scale" $((viewport + 170)) \
        $((271 - notches * 40)) "$notches" 'frames 2'
    shoot "$size" "window-$size-error.png" "$scale" 300 300 0 'frames 2' 'open broken.3ds' \
        'key N' 'frames 2'
done
