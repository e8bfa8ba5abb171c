#!/usr/bin/env bash
# `make bench`: a 300-frame sweep of each gauge from 0 to the top of its scale, as numbered PNG
# files and as one animated PNG: frames per second (the whole command, Wine's start included)
# and bytes per frame. A benchmark: it prints figures and checks nothing (JOBS from the
# environment sets the encoders).
#
#   sweep_bench.sh PANELHOST.exe WINE_RUN WORK_DIR MODULE:TOKEN:TOP...
set -u
PANELHOST=$1
WINE_RUN=$2
WORK=$3
shift 3
steps=300
frames=$((steps + 1))
rm -rf "$WORK"
mkdir -p "$WORK"
now() { date +%s.%N; }
for spec in "$@"; do
    top=${spec##*:}
    spec=${spec%:*}
    module=${spec%:*}
    token=${spec##*:}
    name=$(basename "$module" .gau)
    for kind in files animated; do
        if [ $kind = files ]; then out=(--out "$WORK/$name"); else out=(--animate "$WORK/$name.png"); fi
        start=$(now)
        if ! "$WINE_RUN" "$PANELHOST" sweep "$module" --var "$token=0:$top:$steps" "${out[@]}" 2>"$WORK/sweep_$kind.err"; then
            echo "sweep of $name ($kind) failed:"; cat "$WORK/sweep_$kind.err"; continue
        fi
        end=$(now)
        if [ $kind = files ]; then bytes=$(cat "$WORK/$name"/frame_*.png | wc -c); else bytes=$(wc -c <"$WORK/$name.png"); fi
        awk -v n="$name" -v k="$kind" -v f=$frames -v s="$start" -v e="$end" -v b="$bytes" -v j="${JOBS:-}" 'BEGIN {
            printf "sweep %s, %d frames (%s%s): %.0f frames per second, %.2f s, %.0f bytes per frame\n",
                   n, f, k == "files" ? "PNG files" : "one animated PNG", j == "" ? "" : ", JOBS=" j, f / (e - s), e - s, b / f }'
    done
done
