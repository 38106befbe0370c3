#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that a desktop finds
# everything where it looks: both programs, the manual page, the desktop
# entry with the model types it opens and its icon, and the bash completion.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/quelmar bin/quelmar-sse3 libexec/quelmar/quelmar-import share/man/man1/quelmar.1 \
         share/applications/quelmar.desktop share/icons/hicolor/scalable/apps/quelmar.svg \
         share/bash-completion/completions/quelmar share/bash-completion/completions/quelmar-sse3; do
    [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
[ -x "$prefix/bin/quelmar" ] || { echo "bin/quelmar is not executable"; exit 1; }
"$prefix/bin/quelmar" --version | grep -q '^quelmar ' || { echo "installed quelmar does not run"; exit 1; }
for type in image/x-3ds model/obj model/stl model/x-ply model/gltf+json model/gltf-binary; do
    grep -q "^MimeType=.*$type;" "$prefix/share/applications/quelmar.desktop" ||
        { echo "the desktop entry does not open $type"; exit 1; }
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/share/applications/quelmar.desktop"
fi
if command -v man >/dev/null; then
    MANWIDTH=80 man -l "$prefix/share/man/man1/quelmar.1" 2>&1 >/dev/null | (! grep -i warning)
fi
echo "installed layout ok"
