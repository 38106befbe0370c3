#!/usr/bin/env bash
# Our frame time over Mesa llvmpipe's for the same sphere, viewport and turns:
# bench_frame's and bench_llvmpipe's "Compare/" cases (flat, Gouraud,
# textured and Phong shading; 32 400 and about 1 M faces; 1024 x 768 and
# 1920 x 1080 screens), run alternately N times each, on all processors and
# on two (taskset -c 0,1 for both programs), then the medians and their
# ratios as one table.
#
#   bench/compare_llvmpipe.sh [--build DIR] [--reps N] [--cores all|two|both]
#                             [--filter REGEX]
#
# DIR is a Release build with -DQUELMAR_BENCH=ON (default: build-rel beside
# this folder); N defaults to 5; REGEX narrows the cases (matched against
# names such as "Compare/gouraud/32400/1024x768").
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-rel"
reps=5
cores=both
filter=""

usage() {
    sed -n '9,10p' "$0" | sed 's/^# *//' >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case "$1" in
    --build) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
    --reps) [ $# -ge 2 ] || usage; reps=$2; shift 2 ;;
    --cores) [ $# -ge 2 ] || usage; cores=$2; shift 2 ;;
    --filter) [ $# -ge 2 ] || usage; filter=$2; shift 2 ;;
    -h | --help) usage ;;
    *) echo "compare_llvmpipe.sh: unknown argument '$1'" >&2; usage ;;
    esac
done
case "$reps" in '' | *[!0-9]* | 0) echo "compare_llvmpipe.sh: --reps takes a positive count" >&2; exit 2 ;; esac
case "$cores" in
all) sets=(all) ;;
two) sets=(two) ;;
both) sets=(all two) ;;
*) echo "compare_llvmpipe.sh: --cores takes all, two or both" >&2; exit 2 ;;
esac
ours="$build/bench_frame"
peer="$build/bench_llvmpipe"
for p in "$ours" "$peer"; do
    if [ ! -x "$p" ]; then
        echo "compare_llvmpipe.sh: $p is missing (configure with -DQUELMAR_BENCH=ON and libosmesa6-dev installed)" >&2
        exit 1
    fi
done
if [[ " ${sets[*]} " == *" two "* ]] && [ "$(nproc --all)" -lt 2 ]; then
    echo "compare_llvmpipe.sh: two processors are needed for --cores two" >&2
    exit 1
fi

export GALLIUM_DRIVER=llvmpipe
unset LP_NUM_THREADS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bench_filter="^Compare/"
[ -n "$filter" ] && bench_filter="^Compare/.*(${filter#^Compare/})"

load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
run() {  # set program output
    local prefix=()
    [ "$1" = two ] && prefix=(taskset -c 0,1)
    if ! "${prefix[@]}" "$2" --benchmark_filter="$bench_filter" --benchmark_format=csv \
        >"$3" 2>"$3.err"; then
        echo "compare_llvmpipe.sh: $(basename "$2") failed:" >&2
        cat "$3.err" >&2
        exit 1
    fi
}
for set in "${sets[@]}"; do
    for ((r = 1; r <= reps; r++)); do
        echo "  $set processors, run $r of $reps" >&2
        if ((r % 2)); then
            run "$set" "$ours" "$work/ours.$set.$r.csv"
            run "$set" "$peer" "$work/peer.$set.$r.csv"
        else
            run "$set" "$peer" "$work/peer.$set.$r.csv"
            run "$set" "$ours" "$work/ours.$set.$r.csv"
        fi
    done
done
load_at_end=$(cut -d' ' -f1-3 /proc/loadavg)

# Google Benchmark's CSV, fields split at commas outside quotes, as lines
# "set program case milliseconds rasterizer-threads covered-pixels" (0 where
# not counted); a failed case stops here.
for f in "$work"/*.csv; do
    b=$(basename "$f" .csv)
    program=${b%%.*}
    rest=${b#*.}
    set=${rest%%.*}
    awk -v set="$set" -v program="$program" '
        function split_csv(line, f,    n, i, c, quoted, cur) {
            n = 0; cur = ""; quoted = 0
            for (i = 1; i <= length(line); i++) {
                c = substr(line, i, 1)
                if (c == "\"") quoted = !quoted
                else if (c == "," && !quoted) { f[++n] = cur; cur = "" }
                else cur = cur c
            }
            f[++n] = cur
            return n
        }
        /^name,/ { nh = split_csv($0, head); for (i = 1; i <= nh; i++) col[head[i]] = i; next }
        /^"Compare\// {
            split_csv($0, f)
            name = f[1]; sub(/\/iterations:.*$/, "", name)
            if (f[col["error_occurred"]] == "true") {
                print "compare_llvmpipe.sh: " program " " name " failed: " f[col["error_message"]] > "/dev/stderr"
                exit 1
            }
            t = f[col["real_time"]]; u = f[col["time_unit"]]
            if (u == "us") t /= 1000; else if (u == "ns") t /= 1e6; else if (u == "s") t *= 1000
            r = ("rasterizers" in col) ? f[col["rasterizers"]] : 0
            p = ("pixels" in col) ? f[col["pixels"]] : 0
            print set, program, name, t, r + 0, p + 0
        }' "$f"
done >"$work/times"
[ -s "$work/times" ] || { echo "compare_llvmpipe.sh: no case matched" >&2; exit 1; }

# Both programs should have covered the same pixels in their last frames
# (within the different edge rules).
awk '{ k = $1 " " $3 } $2 == "ours" { o[k] = $6 } $2 == "peer" { p[k] = $6 }
     END { for (k in o) if ((k in p) && (o[k] - p[k] > 0.01 * o[k] || p[k] - o[k] > 0.01 * o[k]))
               print "compare_llvmpipe.sh: " k ": ours covered " o[k] " pixels, llvmpipe " p[k] > "/dev/stderr" }' \
    "$work/times"

# Case order as the programs list them.
order=$(awk -v set="${sets[0]}" '$1 == set && $2 == "ours" && !seen[$3]++ { print $3 }' "$work/times")
renderer=$(grep -o 'llvmpipe ([^)]*)' "$work/peer.${sets[0]}.1.csv" | head -1 || true)
threads_of() {  # set -> llvmpipe rasterizer threads
    awk -v set="$1" '$1 == set && $2 == "peer" { print $5; exit }' "$work/times"
}

{
    echo "Quelmar frame / llvmpipe frame, medians of $reps alternating runs of each program"
    echo "machine: $(nproc --all) processors; load average (1, 5, 15 min) $load_at_start at the start, $load_at_end at the end"
    echo "peer: ${renderer:-llvmpipe}, LP_NUM_THREADS unset"
    for set in "${sets[@]}"; do
        case "$set" in
        all) echo "  all processors: $(threads_of all) llvmpipe rasterizer threads" ;;
        two) echo "  taskset -c 0,1: $(threads_of two) llvmpipe rasterizer threads (llvmpipe counts the processors the process may run on)" ;;
        esac
    done
    echo
    sort -k1,1 -k2,2 -k3,3 -k4,4g "$work/times" |
        awk '{ key = $1 " " $2 " " $3; v[key, ++n[key]] = $4 }
             END { for (k in n) { c = n[k]; m = (c % 2) ? v[k, (c + 1) / 2] : (v[k, c / 2] + v[k, c / 2 + 1]) / 2; print k, m } }' \
            >"$work/medians"
    awk -v sets="${sets[*]}" -v order="$order" '
        BEGIN { ns = split(sets, s, " "); nc = split(order, cases, "\n") }
        FNR == NR { m[$1, $2, $3] = $4; next }
        END {
            printf "%-10s %-6s %-10s", "shading", "faces", "screen"
            for (i = 1; i <= ns; i++) printf " | %-31s", (s[i] == "all" ? "all processors" : "taskset -c 0,1")
            printf "\n%-28s", ""
            for (i = 1; i <= ns; i++) printf " | %9s %11s %9s", "ours ms", "llvmpipe ms", "ratio"
            printf "\n"
            for (c = 1; c <= nc; c++) {
                split(cases[c], part, "/")
                printf "%-10s %-6s %-10s", part[2], part[3], part[4]
                for (i = 1; i <= ns; i++) {
                    o = m[s[i], "ours", cases[c]]; p = m[s[i], "peer", cases[c]]
                    if (o == "" || p == "" || p == 0) printf " | %9s %11s %9s", "-", "-", "-"
                    else printf " | %9.3f %11.3f %9.3f", o, p, o / p
                }
                printf "\n"
            }
        }' "$work/medians" /dev/null
}
