#!/usr/bin/env bash
# Checks every include of the program against the layer table of
# ARCHITECTURE.md, read from the table itself, so that the table and the
# code cannot drift apart. A folder may include itself and what its row's
# "may include" column names:
#   - a folder by its name (platform, data, raster, mesh, files, models,
#     render, panel, app),
#   - one header in backquotes (`mesh/types.h`),
#   - "each other": the folders of its own row,
#   - "everything below": the folders of every row above it,
#   - "everything": every folder.
# Prints every include that the table does not allow and fails when there is
# one, or when the table cannot be read.
set -u
src="${1:?usage: include_rules.sh SRC_DIR [ARCHITECTURE.md]}"
table="${2:-$src/../ARCHITECTURE.md}"
folders=(platform data raster mesh files models render panel app)

# The rows of the table under "## Layers", without the header and rule rows.
rows="$(awk '/^## Layers/ {on = 1; next} on && /^## / {exit} on && /^\|/' "$table" |
    grep -v '^| *layer *|' | grep -v '^|[-| ]*$')"
if [ -z "$rows" ]; then
    echo "no layer table under '## Layers' in $table" >&2
    exit 1
fi

status=0
declare -A row_of   # folder -> its row number
declare -A allowed  # folder -> space-separated folders and headers it may include
below=""
n=0
while IFS= read -r row; do
    n=$((n + 1))
    own="$(echo "$row" | cut -d'|' -f3 | grep -o '`src/[a-z_]*`' | tr -d '`' | sed 's|^src/||' |
        tr '\n' ' ')"
    may="$(echo "$row" | cut -d'|' -f4)"
    if [ -z "$own" ]; then
        echo "a layer row without folders: $row" >&2
        exit 1
    fi
    list="$own"
    headers="$(echo "$may" | grep -o '`[a-z_]*/[a-z_0-9]*\.h`' | tr -d '`' | tr '\n' ' ')"
    list+=" $headers"
    words="$(echo "$may" | sed 's/`[^`]*`//g')"
    if echo "$words" | grep -q 'everything below'; then
        list+=" $below"
    elif echo "$words" | grep -qw 'everything'; then
        list+=" ${folders[*]}"
    fi
    if echo "$words" | grep -q 'each other'; then list+=" $own"; fi
    for f in "${folders[@]}"; do
        if echo "$words" | grep -qw "$f"; then list+=" $f"; fi
    done
    for f in $own; do
        row_of[$f]=$n
        allowed[$f]="$list"
    done
    below+=" $own"
done <<<"$rows"

for f in "${folders[@]}"; do
    if [ -z "${row_of[$f]:-}" ]; then
        echo "src/$f has no row in the layer table of ARCHITECTURE.md" >&2
        status=1
    fi
done

for dir in "$src"/*/; do
    folder="$(basename "$dir")"
    if [ -z "${allowed[$folder]:-}" ]; then
        echo "src/$folder has no row in the layer table of ARCHITECTURE.md" >&2
        status=1
        continue
    fi
    ok=" ${allowed[$folder]} "
    while IFS=: read -r file line text; do
        target="$(echo "$text" | sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p')"
        [ -z "$target" ] && continue
        case "$target" in
            */*) ;;
            *) continue ;;  # a file next to the includer
        esac
        top="${target%%/*}"
        if [[ "$ok" == *" $top "* || "$ok" == *" $target "* ]]; then continue; fi
        echo "$file:$line: src/$folder may not include $target (layer table of ARCHITECTURE.md)" >&2
        status=1
    done < <(grep -rn '#[[:space:]]*include[[:space:]]*"' "$dir" || true)
done
exit $status
