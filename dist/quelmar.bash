# Bash completion for quelmar and quelmar-sse3: the options, the actions of
# --do (as the program's own --help lists them, so they cannot drift), the
# built-in models, and model files by extension.

# The words of the program's --help that follow "actions:" up to the blank
# line: the first word of each "|"-separated entry, once each.
_quelmar_actions() {
    "$1" --help 2>/dev/null | awk '
        /^actions:/ { on = 1; sub(/^actions:/, "") }
        on && /^[[:space:]]*$/ { exit }
        on {
            n = split($0, parts, "|")
            for (i = 1; i <= n; i++) {
                if (split(parts[i], w, " ") > 0 && !(w[1] in seen)) { seen[w[1]] = 1; print w[1] }
            }
        }'
}

# The options of the usage lines.
_quelmar_options() {
    "$1" --help 2>/dev/null | awk '/^actions:/ { exit } { print }' |
        grep -o -- '--[a-z][a-z-]*' | sort -u
}

_quelmar() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local program=${COMP_WORDS[0]}
    COMPREPLY=()
    case $prev in
        --model)
            mapfile -t COMPREPLY < <(compgen -W "heart tetra" -- "$cur")
            return 0 ;;
        --do)
            mapfile -t COMPREPLY < <(compgen -W "$(_quelmar_actions "$program")" -- "$cur")
            return 0 ;;
        --scale)
            mapfile -t COMPREPLY < <(compgen -W "1 2 3 4 5 6 7 8" -- "$cur")
            return 0 ;;
        --screen | --workers | --undo-mb | --import-seconds)
            return 0 ;;
        --script)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return 0 ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_quelmar_options "$program")" -- "$cur")
        return 0
    fi
    # Folders, and the files of the formats the program reads, in any case.
    compopt -o filenames 2>/dev/null
    local f
    while IFS= read -r f; do
        if [ -d "$f" ]; then
            COMPREPLY+=("$f")
            continue
        fi
        case ${f,,} in
            *.3ds | *.asc | *.obj | *.stl | *.ply | *.glb | *.gltf | *.dae | *.fbx) COMPREPLY+=("$f") ;;
        esac
    done < <(compgen -f -- "$cur")
    return 0
}

complete -F _quelmar quelmar quelmar-sse3
