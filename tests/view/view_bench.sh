#!/usr/bin/env bash
# The frame time of `panelhost view` (update, generate, draw and present in the window), each
# module at 1x and 2x, on a private X server. A benchmark: it prints and checks nothing.
#
#   view_bench.sh PANELHOST.exe WINE_RUN WORK_DIR MODULE...
set -u
PANELHOST=$1
WINE_RUN=$2
WORK=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
rm -rf "$WORK"
mkdir -p "$WORK"
trap 'x_stop 2>/dev/null' EXIT
x_start
for module in "$@"; do
    echo "$(basename "$module"):"
    for scale in 1 2; do
        # Wine's own complaints stay out of the figures; a failed run shows them.
        "$WINE_RUN" "$PANELHOST" view "$module" --scale $scale --bench 600 2>"$WORK/bench.err" ||
            { echo "  view at ${scale}x failed:"; cat "$WORK/bench.err"; }
    done
done
