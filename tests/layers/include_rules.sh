#!/usr/bin/env bash
# The include rules of ARCHITECTURE.md that the code keeps: only src/app sees
# the application, and the platform layer sees nothing above it. Prints every
# include that breaks a rule and fails when there is one.
set -u
src="${1:?usage: include_rules.sh SRC_DIR}"
status=0
# folder: the folders it must not include
rules=(
    "platform:raster mesh files models render panel app"
    "raster:app panel"
    "mesh:app panel"
    "files:app panel"
    "models:app panel"
    "panel:app render"
    "data:app panel"
)
for rule in "${rules[@]}"; do
    folder="${rule%%:*}"
    for banned in ${rule#*:}; do
        if grep -rn "#include \"$banned/" "$src/$folder"; then
            echo "src/$folder must not include src/$banned (see ARCHITECTURE.md)" >&2
            status=1
        fi
    done
done
exit $status
