#!/usr/bin/env bash
# ThreadSanitizer pass: the worker tests, and a few frames of every drawing
# mode (with and without motion blur) through the headless program, on one
# render worker per processor, on the two bands or four tiles and on seven
# workers. JOBS limits the build's parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELMAR_TSAN=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target quelmar quelmar_tests
export TSAN_OPTIONS=halt_on_error=1
build/tsan/quelmar_tests --gtest_brief=1 \
    --gtest_filter='*Worker*:*worker*:*Transform*:*Normal*:*Chain*:Commands.*:Modes.*:FaceBins*'
actions=()
for _ in $(seq 0 21); do actions+=(--do 'frames 3' --do 'key Space'); done
for workers in "" "--workers 2" "--workers 7"; do
    # shellcheck disable=SC2086
    build/tsan/quelmar --headless --model heart $workers "${actions[@]}" --do 'key F1' \
        "${actions[@]}" --do 'click Ray shdows' --do 'frames 2'
done
echo "ThreadSanitizer: no race in the worker tests, in 22 drawing modes or in the ray-cast" \
    "shadows, on every processor, on two and on seven workers"
