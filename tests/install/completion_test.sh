#!/usr/bin/env bash
# Sources the bash completion and checks what it offers for a few command
# lines: options, the built-in models, the actions of --do as the program
# lists them, and model files by extension in any case.
#   completion_test.sh QUELMAR_BINARY COMPLETION_FILE
set -u
bin=$(realpath "${1:?usage: completion_test.sh QUELMAR_BINARY COMPLETION_FILE}")
# shellcheck source=/dev/null
. "${2:?usage: completion_test.sh QUELMAR_BINARY COMPLETION_FILE}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir sub
touch a.3ds B.OBJ c.glb notes.txt "Fels_größe_模型.3ds"
failures=0

# offers "WORDS BEFORE" CURRENT: the sorted offers, one line.
offers() {
    read -r -a COMP_WORDS <<<"$1"
    COMP_WORDS=("$bin" "${COMP_WORDS[@]:1}" "$2")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _quelmar
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {  # expect "WORDS BEFORE" CURRENT "EXPECTED OFFERS"
    local got
    got=$(offers "$1" "$2")
    if [ "$got" != "$3" ]; then
        echo "FAILED: '$1 $2' offers '$got', expected '$3'"
        failures=$((failures + 1))
    fi
}

expect "quelmar" "--mo" "--model"
expect "quelmar" "--sc" "--scale --screen --script"
expect "quelmar --headless" "--h" "--headless --help"
expect "quelmar --model" "" "heart tetra"
expect "quelmar --do" "we" "weld"
expect "quelmar --do" "s" "save screenshot stats status subdivide"
expect "quelmar --do" "remove-" "$(offers "quelmar --do" "" | tr ' ' '\n' | grep '^remove-' | tr '\n' ' ' | sed 's/ $//')"
expect "quelmar --headless" "" "B.OBJ Fels_größe_模型.3ds a.3ds c.glb sub"
expect "quelmar" "F" "Fels_größe_模型.3ds"
expect "quelmar --scale" "" "1 2 3 4 5 6 7 8"
expect "quelmar --script" "n" "notes.txt"

# Every action of --help is offered.
all=$(offers "quelmar --do" "")
for action in frames key click press move release rpress rrelease wheel open screenshot viewport \
              stats export save weld remove-unused remove-degenerate subdivide orient remove-inside \
              close-cracks undo redo; do
    case " $all " in
        *" $action "*) ;;
        *) echo "FAILED: --do does not offer $action (offers: $all)"; failures=$((failures + 1)) ;;
    esac
done

[ "$failures" -eq 0 ] || exit 1
echo "completion offers options, models, actions and model files"
