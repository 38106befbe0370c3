#!/usr/bin/env bash
# Our frame time over Mesa llvmpipe's for the same sphere, viewport and turns.
# bench_frame draws every drawing mode twice, by render_frame alone ("frame")
# and by the whole pass of the main loop as the window runs it ("pass": the
# frame, the statistics and the copies into the client surface, through the
# headless backend); bench_llvmpipe draws flat, Gouraud, textured and Phong
# shading. Each case times every one of its frames (300 unless --frames
# says otherwise) and reports the 10th, 50th and 90th percentiles; the two
# programs run alternately, on all processors and on two (taskset -c 0,1
# for both), llvmpipe with LP_NUM_THREADS set to the processors it may run
# on. The table gives, for each mode, the pass's p10 / p50 / p90 and its
# p90 / p10, the frame's p50, and the pass's p50 over llvmpipe's p50 for the
# same shading (where it has one) and for Gouraud shading.
#
#   bench/compare_llvmpipe.sh [--build DIR] [--reps N] [--frames N] [--cores all|two|both]
#                             [--modes "0 1 2 ..."] [--sizes "32400 1M"] [--screens "1024x768 1920x1080"]
#                             [--baseline DIR]
#
# DIR is a Release build with -DQUELMAR_BENCH=ON (default: build-rel beside
# this folder); N runs of each program (default 1; with more, each
# percentile is the median of the runs' ones); modes default to 0 .. 21,
# sizes to both, screens to 1024x768. With --baseline, the bench_frame of a
# second Release build (an older version, say) runs in turn with the two in
# the same run, and the table adds its pass p50 and ours over it.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-rel"
reps=1
frames=300
cores=both
modes=$(seq -s ' ' 0 21)
sizes="32400 1M"
screens="1024x768"
baseline=""

usage() {
    sed -n '15,17p' "$0" | sed 's/^# *//' >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case "$1" in
    --build) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
    --reps) [ $# -ge 2 ] || usage; reps=$2; shift 2 ;;
    --frames) [ $# -ge 2 ] || usage; frames=$2; shift 2 ;;
    --cores) [ $# -ge 2 ] || usage; cores=$2; shift 2 ;;
    --modes) [ $# -ge 2 ] || usage; modes=$2; shift 2 ;;
    --sizes) [ $# -ge 2 ] || usage; sizes=$2; shift 2 ;;
    --screens) [ $# -ge 2 ] || usage; screens=$2; shift 2 ;;
    --baseline) [ $# -ge 2 ] || usage; baseline=$2; shift 2 ;;
    -h | --help) usage ;;
    *) echo "compare_llvmpipe.sh: unknown argument '$1'" >&2; usage ;;
    esac
done
positive() {  # name value
    case "$2" in '' | *[!0-9]* | 0*) echo "compare_llvmpipe.sh: $1 takes a positive count" >&2; exit 2 ;; esac
}
positive --reps "$reps"
positive --frames "$frames"
case "$cores" in
all) sets=(all) ;;
two) sets=(two) ;;
both) sets=(all two) ;;
*) echo "compare_llvmpipe.sh: --cores takes all, two or both" >&2; exit 2 ;;
esac
for m in $modes; do
    case "$m" in
    [0-9] | 1[0-9] | 2[01]) ;;
    *) echo "compare_llvmpipe.sh: --modes takes drawing modes 0 .. 21, not '$m'" >&2; exit 2 ;;
    esac
done
for s in $sizes; do
    case "$s" in 32400 | 1M) ;; *) echo "compare_llvmpipe.sh: --sizes takes 32400 and 1M, not '$s'" >&2; exit 2 ;; esac
done
for s in $screens; do
    case "$s" in 1024x768 | 1920x1080) ;;
    *) echo "compare_llvmpipe.sh: --screens takes 1024x768 and 1920x1080, not '$s'" >&2; exit 2 ;;
    esac
done
[ -n "$modes" ] && [ -n "$sizes" ] && [ -n "$screens" ] ||
    { echo "compare_llvmpipe.sh: no case chosen" >&2; exit 2; }
ours="$build/bench_frame"
peer="$build/bench_llvmpipe"
base=""
[ -n "$baseline" ] && base="$baseline/bench_frame"
for p in "$ours" "$peer" $base; do
    if [ ! -x "$p" ]; then
        echo "compare_llvmpipe.sh: $p is missing (configure with -DQUELMAR_BENCH=ON and libosmesa6-dev installed)" >&2
        exit 1
    fi
done
if [[ " ${sets[*]} " == *" two "* ]] && [ "$(nproc --all)" -lt 2 ]; then
    echo "compare_llvmpipe.sh: two processors are needed for --cores two" >&2
    exit 1
fi

# The peer's shadings: Gouraud always, and those of the chosen modes.
shadings="gouraud"
for m in $modes; do
    case "$m" in 1) shadings+="|flat" ;; 6) shadings+="|textured" ;; 15) shadings+="|phong" ;; esac
done
alt() { echo "$*" | tr ' ' '|'; }
tail_filter="/($(alt $sizes))/($(alt $screens))/"
ours_filter="^Compare/(frame|pass)/($(alt $modes))$tail_filter"
peer_filter="^Compare/peer/($shadings)$tail_filter"

export GALLIUM_DRIVER=llvmpipe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
prefix_of() {  # set
    [ "$1" = two ] && echo "taskset -c 0,1"
    return 0
}
run() {  # set program filter output
    local prefix
    read -r -a prefix <<<"$(prefix_of "$1")"
    # llvmpipe's threads: the processors this process may run on.
    local threads
    threads=$("${prefix[@]}" nproc)
    if ! LP_NUM_THREADS=$threads "${prefix[@]}" "$2" --benchmark_filter="$3" \
        --compare_frames="$frames" --benchmark_format=csv >"$4" 2>"$4.err"; then
        echo "compare_llvmpipe.sh: $(basename "$2") failed:" >&2
        cat "$4.err" >&2
        exit 1
    fi
    echo "$threads" >"$work/lp_threads.$1"
}
for set in "${sets[@]}"; do
    for ((r = 1; r <= reps; r++)); do
        echo "  $set processors, run $r of $reps" >&2
        if ((r % 2)); then
            run "$set" "$ours" "$ours_filter" "$work/ours.$set.$r.csv"
            [ -z "$base" ] || run "$set" "$base" "$ours_filter" "$work/base.$set.$r.csv"
            run "$set" "$peer" "$peer_filter" "$work/peer.$set.$r.csv"
        else
            run "$set" "$peer" "$peer_filter" "$work/peer.$set.$r.csv"
            [ -z "$base" ] || run "$set" "$base" "$ours_filter" "$work/base.$set.$r.csv"
            run "$set" "$ours" "$ours_filter" "$work/ours.$set.$r.csv"
        fi
    done
done
load_at_end=$(cut -d' ' -f1-3 /proc/loadavg)

# Google Benchmark's CSV, fields split at commas outside quotes, as lines
# "set kind case p10 p50 p90 rasterizer-threads covered-pixels cores", kind
# being frame, pass or peer and case "MODE-OR-SHADING/SIZE/SCREEN"; a
# failed case stops here.
for f in "$work"/*.csv; do
    b=$(basename "$f" .csv)
    rest=${b#*.}
    set=${rest%%.*}
    awk -v set="$set" -v who="${b%%.*}" '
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
        function counter(f, name) { return (name in col) ? f[col[name]] + 0 : 0 }
        /^name,/ { nh = split_csv($0, head); for (i = 1; i <= nh; i++) col[head[i]] = i; next }
        /^"Compare\// {
            split_csv($0, f)
            name = f[1]; sub(/\/iterations:.*$/, "", name); sub(/^Compare\//, "", name)
            if (f[col["error_occurred"]] == "true") {
                print "compare_llvmpipe.sh: " name " failed: " f[col["error_message"]] > "/dev/stderr"
                exit 1
            }
            kind = name; sub(/\/.*$/, "", kind)
            if (who == "base") kind = "base" kind
            c = name; sub(/^[^\/]*\//, "", c)
            print set, kind, c, counter(f, "p10"), counter(f, "p50"), counter(f, "p90"),
                  counter(f, "rasterizers"), counter(f, "pixels"), counter(f, "cores")
        }' "$f"
done >"$work/times"
[ -s "$work/times" ] || { echo "compare_llvmpipe.sh: no case matched" >&2; exit 1; }

# Both programs should have covered the same pixels in their last frames
# (within the different edge rules) in the same shading.
awk '$2 == "pass" { split($3, p, "/"); m = p[1]
                    s = (m == 1 ? "flat" : m == 2 ? "gouraud" : m == 6 ? "textured" : m == 15 ? "phong" : "")
                    if (s != "") o[$1 " " s "/" p[2] "/" p[3]] = $8 }
     $2 == "peer" { q[$1 " " $3] = $8 }
     END { for (k in o) if ((k in q) && (o[k] - q[k] > 0.01 * o[k] || q[k] - o[k] > 0.01 * o[k]))
               print "compare_llvmpipe.sh: " k ": ours covered " o[k] " pixels, llvmpipe " q[k] > "/dev/stderr" }' \
    "$work/times"

renderer=$(grep -o 'llvmpipe ([^)]*)' "$work/peer.${sets[0]}.1.csv" | head -1 || true)
of_peer() {  # set column -> the peer's value of that column in its first case
    awk -v set="$1" -v c="$2" '$1 == set && $2 == "peer" { print $c; exit }' "$work/times"
}
of_ours() {
    awk -v set="$1" -v c="$2" '$1 == set && $2 != "peer" { print $c; exit }' "$work/times"
}

# The median over the runs of each percentile.
awk '{ k = $1 " " $2 " " $3; n[k]++; for (i = 4; i <= 6; i++) v[k, i, n[k]] = $i }
     function median(k, i,    c, a, j, t, x, y) {
         c = n[k]
         for (j = 1; j <= c; j++) a[j] = v[k, i, j]
         for (x = 2; x <= c; x++) for (y = x; y > 1 && a[y - 1] > a[y]; y--) { t = a[y]; a[y] = a[y - 1]; a[y - 1] = t }
         return (c % 2) ? a[(c + 1) / 2] : (a[c / 2] + a[c / 2 + 1]) / 2
     }
     END { for (k in n) print k, median(k, 4), median(k, 5), median(k, 6) }' "$work/times" >"$work/medians"

{
    echo "Quelmar / llvmpipe per frame: $frames frames a case, percentiles of each case's frame times, $reps alternating run(s) of each program"
    echo "machine: $(nproc --all) processors; load average (1, 5, 15 min) $load_at_start at the start, $load_at_end at the end"
    echo "peer: ${renderer:-llvmpipe}"
    for set in "${sets[@]}"; do
        label="all processors"
        [ "$set" = two ] && label="taskset -c 0,1"
        echo "  $label: affinity mask $(of_ours "$set" 9) cores (ours), $(of_peer "$set" 9) (llvmpipe);" \
            "LP_NUM_THREADS=$(cat "$work/lp_threads.$set"), $(of_peer "$set" 7) llvmpipe rasterizer threads"
    done
    echo "pass = the main loop's whole pass (frame, statistics, copies into the client surface); frame = render_frame alone"
    echo "same = the pass's p50 over llvmpipe's p50 in the same shading; /gour. = over llvmpipe's Gouraud p50"
    [ -z "$base" ] || echo "base = the pass p50 of $baseline, run in turn with ours; /base = ours over it"
    for set in "${sets[@]}"; do
        echo
        [ "$set" = all ] && echo "all processors" || echo "taskset -c 0,1"
        for size in $sizes; do
            for screen in $screens; do
                awk -v set="$set" -v size="$size" -v screen="$screen" -v modes="$modes" -v based="${base:+1}" '
                    { m[$1, $2, $3] = $5; lo[$1, $2, $3] = $4; hi[$1, $2, $3] = $6 }
                    END {
                        tail = "/" size "/" screen
                        g = m[set, "peer", "gouraud" tail]
                        printf "%s faces, %s: llvmpipe p50 (ms) gouraud %s", size, screen, (g == "" ? "-" : sprintf("%.3f", g))
                        split("flat textured phong", sh, " ")
                        for (i = 1; i <= 3; i++) if ((set, "peer", sh[i] tail) in m) printf ", %s %.3f", sh[i], m[set, "peer", sh[i] tail]
                        printf "\n%4s | %8s %8s %8s %7s | %8s | %6s %7s %7s", "mode", "pass p10", "p50", "p90", "p90/p10",
                               "frame p50", "same", "/gour.", "frame/g"
                        if (based) printf " | %8s %6s", "base p50", "/base"
                        printf "\n"
                        nm = split(modes, ms, " ")
                        for (i = 1; i <= nm; i++) {
                            k = ms[i] tail
                            if (!((set, "pass", k) in m)) continue
                            p = m[set, "pass", k]; f = m[set, "frame", k]
                            s = (ms[i] == 1 ? "flat" : ms[i] == 2 ? "gouraud" : ms[i] == 6 ? "textured" : ms[i] == 15 ? "phong" : "")
                            same = (s != "" && m[set, "peer", s tail] > 0) ? sprintf("%.3f", p / m[set, "peer", s tail]) : "-"
                            printf "%4s | %8.3f %8.3f %8.3f %7.2f | %9.3f | %6s %7s %7s", ms[i], lo[set, "pass", k], p, hi[set, "pass", k],
                                   (lo[set, "pass", k] > 0 ? hi[set, "pass", k] / lo[set, "pass", k] : 0), f, same,
                                   (g > 0 ? sprintf("%.3f", p / g) : "-"), (g > 0 ? sprintf("%.3f", f / g) : "-")
                            if (based) {
                                b = m[set, "basepass", k]
                                printf " | %8s %6s", (b == "" ? "-" : sprintf("%.3f", b)), (b > 0 ? sprintf("%.3f", p / b) : "-")
                            }
                            printf "\n"
                        }
                    }' "$work/medians"
            done
        done
    done
}
