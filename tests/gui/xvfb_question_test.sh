#!/usr/bin/env bash
# The question before unsaved work is lost, in the real SDL window: after an
# edit, Escape shows "Discard unsaved changes?" in a box of its own; No keeps
# the program and the edited mesh, Yes ends it with status 0. Without an
# edit Escape ends it at once. Exit 77 (skipped) when the X tools are missing.
set -u
bin=${1:?usage: xvfb_question_test.sh QUELMAR_BINARY}
model=${2:?usage: xvfb_question_test.sh QUELMAR_BINARY MODEL_FILE}
# shellcheck source=xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"
for tool in xwininfo; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool not installed"; exit 77; }
done
start_display 1024x768 140
name=$(basename "$model")

# The box is a top-level window named as the program, beside the main one
# (whose title carries the file name).
question_box() {
    local _ box
    for _ in $(seq 50); do
        box=$(xwininfo -root -children 2>/dev/null | awk '$2 == "\"Quelmar\":" {print $1}' | head -1)
        [ -n "$box" ] && { echo "$box"; return 0; }
        sleep 0.1
    done
    return 1
}
# answer KEY: gives the box the keyboard and presses KEY there (Return is
# Yes, Escape is No).
answer() {
    local box=$1 key=$2 _
    for _ in $(seq 20); do
        xdotool windowfocus "$box" 2>/dev/null
        [ "$(printf '0x%x' "$(xdotool getwindowfocus 2>/dev/null)")" = "$box" ] && break
        sleep 0.1
    done
    xdotool key "$key"
}
box_gone() {
    local _
    for _ in $(seq 50); do
        xwininfo -root -children 2>/dev/null | grep -q '"Quelmar": ()' || return 0
        sleep 0.1
    done
    return 1
}
ended() {  # ended: the program has ended (within five seconds); its status in $status
    local _
    for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app_pid" 2>/dev/null && return 1
    wait "$app_pid"; status=$?
    app_pid=""
    return 0
}

# The display libraries keep a few blocks to the end of the process; leak
# checking is for the program's own memory, which the headless runs cover.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
    "$bin" "$model" --do 'key F11' --do 'click Rm red ver' >"$work/app.log" 2>&1 &
app_pid=$!
main=$(xdotool search --sync --onlyvisible --name "^$name \\*  - Quelmar\$" | head -1)
[ -n "$main" ] || fail "no window with the unsaved mark in its title"
sleep 1

xdotool windowfocus "$main"; xdotool key Escape
box=$(question_box) || fail "no question after Escape with unsaved changes"
answer "$box" Escape
box_gone || fail "the question stayed after No"
sleep 0.5
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after No"
xdotool search --onlyvisible --name "^$name \\*  - Quelmar\$" >/dev/null ||
    fail "the edited mesh lost its unsaved mark after No"

xdotool windowfocus "$main"; xdotool key Escape
box=$(question_box) || fail "no question after the second Escape"
answer "$box" Return
ended || fail "the program kept running after Yes"
[ "$status" -eq 0 ] || { head -40 "$work/app.log"; fail "exit status $status after Yes"; }
grep -q 'Discard unsaved changes?' "$work/app.log" && fail "the question went to the terminal"

# Without unsaved work Escape ends the program without asking.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "$bin" "$model" --do 'key F11' \
    >"$work/app2.log" 2>&1 &
app_pid=$!
main=$(xdotool search --sync --onlyvisible --name "^$name - Quelmar\$" | head -1)
[ -n "$main" ] || fail "no window for the unedited model"
sleep 1
xdotool windowfocus "$main"; xdotool key Escape
ended || fail "Escape without unsaved changes did not end the program"
[ "$status" -eq 0 ] || fail "exit status $status after Escape"
echo "the question showed after an edit; No kept the program, Yes and an unedited Escape ended it"
exit 0
