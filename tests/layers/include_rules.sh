#!/usr/bin/env bash
# The layer rules of ARCHITECTURE.md: no folder includes a layer above it.
# Prints every include that breaks a rule and fails when there is one.
set -u
src="${1:?usage: include_rules.sh SRC_DIR}"
status=0
# folder: the folders it must not include
rules=(
    "platform:raster mesh files models render panel app"
    "raster:files models render panel app"
    "mesh:files models render panel app"
    "files:models render panel app"
    "models:files render panel app"
    "panel:files models render app"
    "data:raster mesh files models render app"
)
for rule in "${rules[@]}"; do
    folder="${rule%%:*}"
    for banned in ${rule#*:}; do
        if grep -rn "#include \"$banned/" "$src/$folder"; then
            echo "src/$folder must not include src/$banned" >&2
            status=1
        fi
    done
done
# raster takes only the value types from mesh.
if grep -rn '#include "mesh/' "$src/raster" | grep -v 'mesh/types.h\|mesh/vecmath.h'; then
    echo "src/raster takes only mesh/types.h and mesh/vecmath.h from src/mesh" >&2
    status=1
fi
exit $status
