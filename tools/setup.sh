#!/usr/bin/env bash
# Installs what Quelmar needs from Debian's packages, builds it, and then
# either runs it on the built-in heart ("run") or passes the whole test suite
# ("test"). Safe to run again: installed packages are not fetched twice.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

PACKAGES=(cmake ninja-build g++ pkg-config libsdl2-dev libpng-dev libassimp-dev libgtest-dev googletest
          libbenchmark-dev console-setup-linux xvfb xdotool x11-apps imagemagick clang
          libclang-rt-14-dev desktop-file-utils assimp-utils lib3ds-dev libosmesa6-dev unifont
          libembree-dev xfonts-base x11-utils)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        case "$p" in *-) continue ;; esac
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

jobs=$(nproc 2>/dev/null || echo 2)

case "${1:-}" in
run)
    install_packages
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELMAR_TESTS=OFF >/dev/null
    cmake --build build/release -j "$jobs" --target quelmar quelmar-sse3
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        exec build/release/quelmar --model heart
    fi
    shot="$here/quelmar-heart.png"
    build/release/quelmar --headless --model heart --do 'frames 60' --do "screenshot $shot"
    echo "No display: ran headless on the built-in heart; screenshot written to $shot"
    ;;
test)
    install_packages
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELMAR_SANITIZE=ON \
        -DQUELMAR_WERROR=ON -DQUELMAR_BENCH=ON >/dev/null
    cmake --build build/test -j "$jobs"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    bash tools/tsan_check.sh
    QUELMAR_FUZZ_BUILD="$here/build/fuzz" bash tools/fuzz.sh 10
    ctest --test-dir build/test --output-on-failure -j "$jobs"
    ;;
*)
    echo "usage: tools/setup.sh run|test" >&2
    exit 2
    ;;
esac
