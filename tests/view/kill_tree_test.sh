#!/bin/bash
# No panelhost outlives the panelhost that started it when that one's Wine process is killed
# from the Unix side (SIGKILL: a test runner's timeout, a user's kill -9), whatever the module in
# the deepest one does: a tree of panelhosts whose deepest one is in a needle callback that hangs
# (its time limit an hour away) loses the process at its top; every process of the tree is gone
# soon after; before, only the one started has options on its command line (every child is
# asked by a job). The rows: check (its supervised child), check A B (the first module's child:
# a child per module, none between), view (the window's engine, on the test's own X server) and
# view of a panel file of two gauges (an engine each, idle once the window is up: a panel's
# check refuses a gauge that hangs). Last, a view test's shell killed leaves no X server behind.
#
#   kill_tree_test.sh PANELHOST WINE_RUN MODULES FIXTURES WORK
#
# Each row runs on copies of its modules in a folder of its own, whose path marks the row's
# processes (it is in each one's command line). The waits are for events (the module mapped in
# the deepest process, the processes gone), bounded only against a run that never gets there.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
x_arguments "$@"
x_session

# label | panelhost's arguments ({D}: the row's folder) | the module the deepest one loads | processes
# (a row with --status counts once the window is up: its status file written)
rows=(
  "check: its supervised child|check --timeout 3600 {D}/bad_callback_hang.gau|bad_callback_hang.gau|2"
  "check A B: the first module's child|check --timeout 3600 {D}/bad_callback_hang.gau {D}/fixture_gauge.gau|bad_callback_hang.gau|2"
  "view: the window's engine|view {D}/bad_callback_hang.gau --timeout 3600|bad_callback_hang.gau|2"
  "view PANEL: each gauge's engine|view {D}/two.json --status {D}/status|fixture_gauge.gau|3"
)
n=0
for row in "${rows[@]}"; do
    IFS='|' read -r label arguments module processes <<<"$row"
    n=$((n + 1))
    dir=$WORK/tree$n
    mkdir -p "$dir"
    cp "$FIXTURES/bad_callback_hang.gau" "$FIXTURES/fixture_gauge.gau" "$dir/"
    printf '{"format": "panelhost-panel", "version": 1, "size": [160, 80],\n "gauges": [{"module": "%s", "position": [0, 0]}, {"module": "%s", "position": [80, 0]}]}\n' \
        "$dir/fixture_gauge.gau" "$dir/fixture_gauge.gau" >"$dir/two.json"
    # shellcheck disable=SC2086
    "$WINE_RUN" "$PANELHOST" ${arguments//\{D\}/$dir} >"$dir/out" 2>"$dir/err" &
    top=$!
    tree=()
    limit=$((SECONDS + 120))
    while [ $SECONDS -lt $limit ]; do
        mapfile -t tree < <(marked "$dir/")
        maps_module "$dir/$module" "${tree[@]}" && { [[ $arguments != *--status* ]] || [ -s "$dir/status" ]; } && break
        kill -0 "$top" 2>/dev/null || break
        tree=()
        sleep 0.1
    done
    if [ ${#tree[@]} -eq 0 ]; then
        fail "$label: the module was never loaded ($(cat "$dir/err"))"
        kill -9 "$top" 2>/dev/null
        wait "$top" 2>/dev/null
        continue
    fi
    [ ${#tree[@]} -eq "$processes" ] || fail "$label: expected $processes processes in the tree, saw ${#tree[@]}"
    # Only the one started has the row's options on its command line: a child is asked by a job,
    # its command line naming only the command and the module.
    with_options=()
    for p in "${tree[@]}"; do
        tr '\0' '\n' <"/proc/$p/cmdline" 2>/dev/null | grep -q '^--' && with_options+=("$p")
    done
    [ ${#with_options[@]} -eq 1 ] ||
        fail "$label: expected options on 1 command line of the tree, saw them on ${#with_options[@]}: $(for p in "${with_options[@]}"; do { tr '\0' ' ' <"/proc/$p/cmdline"; } 2>/dev/null; echo; done)"
    kill -9 "$top"
    wait "$top" 2>/dev/null
    left=()
    limit=$((SECONDS + 120))
    while [ $SECONDS -lt $limit ]; do
        mapfile -t left < <(marked "$dir/")
        [ ${#left[@]} -eq 0 ] && break
        sleep 0.1
    done
    if [ ${#left[@]} -ne 0 ]; then
        fail "$label: 120 s after the top process was killed, still running: $(for p in "${left[@]}"; do { tr '\0' ' ' <"/proc/$p/cmdline"; } 2>/dev/null; echo; done)"
        kill -9 "${left[@]}" 2>/dev/null
    fi
done

# A view test's own shell killed (kill -9, as a runner may end a script): the X server it started
# and its stand-in window manager end with it, and with them whatever still draws there.
alive() { [ -e "/proc/$1" ] && [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != Z ]; }
shell_work=$WORK/shell
mkdir -p "$shell_work"
WORK=$shell_work bash -c '. "$1/xsession.sh"; x_server_start; echo "$XVFB_PID $WM_STATE_PID" >"$WORK/xvfb.pid"; while :; do sleep 1; done' _ "$here" &
shell=$!
limit=$((SECONDS + 120))
while [ $SECONDS -lt $limit ] && [ ! -s "$shell_work/xvfb.pid" ] && alive "$shell"; do sleep 0.1; done
read -r xvfb wm_state <"$shell_work/xvfb.pid" 2>/dev/null
kill -9 "$shell" 2>/dev/null
wait "$shell" 2>/dev/null
if [ -z "$xvfb" ]; then
    fail "a killed shell's X server: it never started ($(cat "$shell_work/xvfb.log" 2>/dev/null))"
else
    limit=$((SECONDS + 120))
    while [ $SECONDS -lt $limit ] && { alive "$xvfb" || alive "$wm_state"; }; do sleep 0.1; done
    for p in "Xvfb $xvfb" "wm_state.py $wm_state"; do
        set -- $p
        if alive "$2"; then
            fail "a killed shell's X server: 120 s after its shell was killed, $1 (pid $2) still runs"
            kill "$2" 2>/dev/null
        fi
    done
fi

x_session_end "kill tree"
