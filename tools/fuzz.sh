#!/usr/bin/env bash
# Builds the texture-decoder fuzz targets (tests/fuzz) with clang and libFuzzer
# in a build directory of their own and runs each for N seconds (default 20):
#   tools/fuzz.sh [seconds]
# The build directory is build-fuzz (or $QUELMAR_FUZZ_BUILD); the corpora grow
# in it from one run to the next, and a finding is written to
# build-fuzz/findings/. Exits non-zero when a target finds a fault.
set -euo pipefail

seconds=${1:-20}
case "$seconds" in '' | *[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;; esac

here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUELMAR_FUZZ_BUILD:-$here/build-fuzz}
targets=(fuzz_texture_raw fuzz_texture_bmp fuzz_texture_pcx)

# clang with its libFuzzer runtime (Debian: clang and libclang-rt-dev).
fuzzer_links() {
    local probe
    probe=$(mktemp -d)
    printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
        >"$probe/probe.cpp"
    clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1
    local rc=$?
    rm -rf "$probe"
    return $rc
}
if ! command -v clang++ >/dev/null 2>&1 || ! fuzzer_links; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    echo "Installing clang and its libFuzzer runtime (clang, libclang-rt-dev)"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends clang libclang-rt-dev >/dev/null
    fuzzer_links || { echo "clang++ cannot link libFuzzer programs" >&2; exit 2; }
fi

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUELMAR_FUZZ=ON -DQUELMAR_TESTS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

# A few well-formed files to start from.
seeds="$build/seeds"
mkdir -p "$seeds"
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
bmp() {  # bits width height palette-entries pixel-bytes
    local off=$((54 + 4 * $4))
    { printf 'BM'; le32 $((off + $5)); le32 0; le32 $off; le32 40; le32 "$2"; le32 "$3"
      le16 1; le16 "$1"; head -c 24 /dev/zero; head -c $((4 * $4)) /dev/urandom
      head -c "$5" /dev/urandom; }
}
bmp 24 4 3 0 36 >"$seeds/bmp24"
bmp 8 5 2 16 10 >"$seeds/bmp8"
bmp 4 6 2 16 6 >"$seeds/bmp4"
{ printf 'BM'; le32 60; le32 0; le32 32; le32 12; le16 2; le16 1; le16 1; le16 8
  head -c 6 /dev/urandom; printf '\x01\x00'; } >"$seeds/bmp_core"
{ printf '\x0a\x05\x01\x08'; le16 0; le16 0; le16 4; le16 2; head -c 53 /dev/zero
  printf '\x01'; le16 5; head -c 60 /dev/zero; printf '\xc5\x07\x01\x02\xc3\x09\x04\xff\x05\x0c'
  head -c 768 /dev/urandom; } >"$seeds/pcx"
head -c 100 /dev/urandom >"$seeds/raw"

mkdir -p "$build/findings"
failed=()
for t in "${targets[@]}"; do
    corpus="$build/corpus/$t"
    mkdir -p "$corpus"
    cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
    echo "== $t: $seconds s"
    if ! "$build/$t" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/findings/$t-" "$corpus" 2>"$build/$t.log"; then
        failed+=("$t")
        tail -n 40 "$build/$t.log" >&2
    fi
    grep -E '^stat::number_of_executed_units|^stat::new_units_added|^#[0-9]+.*DONE' "$build/$t.log" || true
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "Findings in: ${failed[*]} (see $build/findings/)" >&2
    exit 1
fi
echo "No findings."
