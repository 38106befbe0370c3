#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang in a build directory of
# their own, runs every target once over its committed regression corpus
# (tests/fuzz/corpus/TARGET), then fuzzes each for SECONDS (default 20):
#   tools/fuzz.sh [SECONDS] [JOBS]
# JOBS (default 1) parallel workers per target. Model targets start from the
# real models of tests/data, the hand-made files of tests/fuzz/seeds and the
# corpus; the foreign reader from the OBJ, PLY, STL and glTF files of
# tests/fuzz/foreign_seeds;
# inputs grow up to 4 MB. The build directory is build-fuzz (or
# $QUELMAR_FUZZ_BUILD); the corpora grow in it from one run to the next, and
# a finding is written to build-fuzz/findings/. Exits non-zero when a target
# fails on its regression corpus or finds a fault.
set -euo pipefail

seconds=${1:-20}
jobs=${2:-1}
case "$seconds$jobs" in '' | *[!0-9]*) echo "usage: $0 [seconds] [jobs]" >&2; exit 2 ;; esac

here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUELMAR_FUZZ_BUILD:-$here/build-fuzz}
texture_targets=(fuzz_texture_raw fuzz_texture_bmp fuzz_texture_pcx)
model_targets=(fuzz_chunk_walk fuzz_ascii_scan fuzz_model_pipeline fuzz_hot_key_load
               fuzz_foreign_reader)
targets=("${texture_targets[@]}" "${model_targets[@]}")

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
cmake --build "$build" --target "${targets[@]}" quelmar-import

# A few well-formed texture files to start from.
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

# Model seeds: the real models of tests/data, the hand-made ASCII exports
# and the regression corpus. The pipeline and hot-key targets read one
# leading byte (drawing modes, append or replace) before the file.
model_seeds="$build/model-seeds"
rm -rf "$model_seeds"
mkdir -p "$model_seeds"
if [ -d "$here/tests/data/models" ]; then
    find "$here/tests/data/models" -type f -size -4M \( -iname '*.3ds' -o -iname '*.asc' \) -print0 |
        while IFS= read -r -d '' f; do cp "$f" "$model_seeds/$(basename "$f" | tr ' ' _)"; done
fi
cp "$here"/tests/fuzz/seeds/* "$model_seeds"/
echo "Model seeds: $(ls "$model_seeds" | wc -l) files"

# Foreign seeds (OBJ, PLY, STL, glTF, GLB): the foreign reader's leading byte
# picks the extension, in the order of FOREIGN_EXTENSIONS
# (tests/fuzz/foreign_harness.h).
foreign_seeds="$build/foreign-seeds"
rm -rf "$foreign_seeds"
mkdir -p "$foreign_seeds"
for f in "$here"/tests/fuzz/foreign_seeds/*; do
    case "${f##*.}" in
    obj) b='\x00' ;; ply) b='\x01' ;; stl) b='\x02' ;; gltf) b='\x03' ;; glb) b='\x04' ;;
    *) continue ;;
    esac
    { printf "$b"; cat "$f"; } >"$foreign_seeds/seed-$(basename "$f")"
done

mkdir -p "$build/findings"
failed=()

# The regression corpus: every committed input once.
for t in "${model_targets[@]}"; do
    corpus="$here/tests/fuzz/corpus/${t#fuzz_}"
    [ -d "$corpus" ] || continue
    if ! "$build/$t" -runs=1 "$corpus"/* >"$build/$t.regression.log" 2>&1; then
        failed+=("$t (regression corpus)")
        tail -n 40 "$build/$t.regression.log" >&2
    fi
done

for t in "${targets[@]}"; do
    corpus="$build/corpus/$t"
    mkdir -p "$corpus"
    case "$t" in
    fuzz_texture_*) cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true ;;
    fuzz_chunk_walk | fuzz_ascii_scan) cp -n "$model_seeds"/* "$corpus"/ 2>/dev/null || true ;;
    fuzz_foreign_reader) cp -n "$foreign_seeds"/* "$corpus"/ 2>/dev/null || true ;;
    *)
        for f in "$model_seeds"/*; do
            out="$corpus/seed-$(basename "$f")"
            [ -e "$out" ] || { printf '\x00'; cat "$f"; } >"$out"
        done
        ;;
    esac
    if [ -d "$here/tests/fuzz/corpus/${t#fuzz_}" ]; then
        cp -n "$here/tests/fuzz/corpus/${t#fuzz_}"/* "$corpus"/ 2>/dev/null || true
    fi
    echo "== $t: $seconds s, $jobs job(s)"
    # Whole files up to 4 MB for the model targets; the texture decoders
    # find their own lengths from the seeds.
    max_len=()
    case "$t" in fuzz_texture_*) ;; *) max_len=(-max_len=4194304) ;; esac
    # JOBS independent workers on the one corpus directory, each with a log
    # of its own; the runs of all of them are added up.
    rm -f "$build/$t".[0-9]*.log
    pids=()
    for j in $(seq 1 "$jobs"); do
        "$build/$t" -max_total_time="$seconds" "${max_len[@]}" -rss_limit_mb=4096 \
            -print_final_stats=1 -artifact_prefix="$build/findings/$t-" "$corpus" \
            >"$build/$t.$j.log" 2>&1 &
        pids+=($!)
    done
    bad=0
    for j in $(seq 1 "$jobs"); do
        if ! wait "${pids[$((j - 1))]}"; then
            bad=1
            tail -n 40 "$build/$t.$j.log" >&2
        fi
    done
    [ "$bad" -eq 0 ] || failed+=("$t")
    runs=$(cat "$build/$t".[0-9]*.log | sed -n 's/^stat::number_of_executed_units: *//p' |
        awk '{ s += $1 } END { print s + 0 }')
    echo "$t: $runs runs in $seconds s with $jobs worker(s)"
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "Findings in: ${failed[*]} (see $build/findings/)" >&2
    exit 1
fi
echo "No findings."
