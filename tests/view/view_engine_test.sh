#!/bin/bash
# The view's window against an engine that breaks the protocol: a module runs in the engine, so
# the engine is believed no further than its lines can be checked. The engine here is the real
# one with a module that speaks for it (tests/fixtures/hostile, HOSTILE_ENGINE_FRAME): on its
# first update the module writes a frame line of its own into the engine's reply pipe, ahead of
# the engine's, announcing a frame larger than the mapping it names (or in a mapping that does
# not exist, which must not leave the last frame standing as if it were new). The window must stop
# driving the module, show one panelhost line, stay up, and end with exit code 1 and that line
# on stderr; no crash, no frame read past the mapping. Each case on the module and on a panel
# file of it.
#
#   view_engine_test.sh PANELHOST WINE_RUN FIXTURES WORK
set -u
PANELHOST=$1
WINE_RUN=$2
FIXTURES=$3
WORK=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"

x_session

# The mapping a module names carries the engine's process id: PID in the lines expected.
pid_free() { sed -E 's/hostile_gauge_frame_[0-9]+/hostile_gauge_frame_PID/g'; }

# fixture | the line expected (after "panelhost: FIXTURE: ") | the exit code
cases=(
  "hostile_engine_frame.gau|the module's child process announced a 64 x 64 frame, 16384 bytes, in a mapping of 4096 bytes|1"
  "hostile_engine_no_mapping.gau|the module's child process announced a frame in a mapping that cannot be opened (hostile_gauge_frame_PID)|1"
)
for row in "${cases[@]}"; do
  for kind in module panel; do
    IFS='|' read -r fixture problem expected_rc <<<"$row"
    label="engine lines of $fixture ($kind)"
    module="$FIXTURES/$fixture"
    expected_line="panelhost: $module: $problem"
    # The module alone is sound: what the window refuses is the line, not the gauge.
    ph check "$module" >/dev/null 2>check.err || fail "$label: expected check to pass, saw $(cat check.err)"
    st=$WORK/engine.status
    view_input "$kind" "$module" || { fail "$label: no panel file of it"; continue; }
    if ! view_start "$st" "$INPUT"; then
        fail "$label: no window ($(cat "$WORK/view.err"))"
        continue
    fi
    view_wait "$st" "^state stopped" || fail "$label: expected the window to stop driving the module"
    shown_line=$(status_value "$st" "message 1" | pid_free)
    [ "$shown_line" = "$expected_line" ] || fail "$label: expected the window to show '$expected_line', it showed '$shown_line'"
    xdotool search --name '^panelhost view - ' >/dev/null || fail "$label: the window vanished"
    view_close
    [ "$VIEW_RC" = "$expected_rc" ] || fail "$label: expected exit code $expected_rc on closing, saw $VIEW_RC"
    [ "$(pid_free <"$WORK/view.err")" = "$expected_line" ] ||
        fail "$label: expected '$expected_line' alone on stderr, saw '$(cat "$WORK/view.err")'"
  done
done

x_session_end "view engine"
