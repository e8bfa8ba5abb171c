#!/usr/bin/env bash
# `panelhost view` used as a person uses it, on a private X server: keys on its sliders and edit
# boxes, its frame read off the screen.
#
#   view_test.sh PANELHOST.exe WINE_RUN MODULE_DIR FIXTURE_DIR WORK_DIR [PREVIEW.png [PART]]
#
#  1. Each shipped module, and a panel file of that one module: a value set by keyboard, a
#     number of single steps, then the window's picture on the screen is the frame `panelhost
#     render` draws of the same input for the same updates, pixel for pixel, and Ctrl+S saves the
#     same PNG file; also after F8 (nearest sampling) and after F5 (a reload: a fresh lifecycle
#     that keeps the sliders' values); F9 draws calibrate's overlay over a module's gauge, and a
#     second F9 gives render's frame again.
#  2. A session recorded at the window (steps, keys while running, an edit box) replays with
#     `values --script` to the needle values the window showed.
#  3. Modules that fault, hang or break the interface, alone and as a panel of one: the window
#     shows check's one line and closing it gives check's exit code; one that fails before any
#     update opens no window.
#  4. A module and a recording, and a panel of that module, under Japanese and Russian paths.
# PREVIEW.png, when given (and not "-"), receives a screenshot of the first window for the
# README. PART runs one part alone, so that CTest runs the parts side by side, each on an X
# server and in a Wine prefix of its own: "frames:K/N" (the frame cases whose number is K
# modulo N), "calibration" (F9), "record", "faults" or "paths"; without it, all of them.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
x_arguments "$@"
frame_shard=0 frame_shards=1
if [[ $PART == frames:*/* ]]; then
    frame_shard=${PART#frames:}
    frame_shards=${frame_shard#*/}
    frame_shard=${frame_shard%/*}
fi

x_session

# ---- 1. The frame on the screen is render's frame --------------------------------------------
if part frames; then
# module | view options | token | keys on its slider (or "edit:VALUE") | value expected | steps |
#   then: F8 (nearest sampling) or F5 (reload: a fresh lifecycle with the slider's value) |
#   render options. Each row runs on the module and on a panel file of it.
cases=(
  "VOK_QB7.rpm.3.gau||206|End Next Next Next|14336|8||"
  "VOK_QB7.rpm.4.gau||241|Home Prior Prior Prior Prior Prior Right Right Right Left|10280.96|3||"
  "VOK_ZW3.fuel_press.gau|--scale 2|150|edit:12288|12288|2||--scale 2"
  "VOK_QB7.rpm.3.gau|--nearest --scale 2|206|Prior Prior Prior Prior Prior Prior Prior Up|14356.48|6||--nearest --scale 2"
  "VOK_ZW3.fuel_press.gau|--scale 3|150|End Left Left|20439.04|1|F8|--scale 3 --nearest"
  "VOK_QB7.rpm.4.gau||241|Prior Prior Prior|6144|5|F5|"
  "VOK_QB7.rpm.3.gau|--width 150|206|End|20480|6|F8|--width 150 --nearest"
)
first_frames=2
n=0
for row in "${cases[@]}"; do
  for kind in module panel; do
    IFS='|' read -r module options token keys expected steps then render_options <<<"$row"
    n=$((n + 1))
    [ $(((n - 1) % frame_shards)) = "$frame_shard" ] || continue
    label="frame case $n ($kind $module $options, token $token: $keys${then:+, then $then})"
    st=$WORK/frame$n.status
    # shellcheck disable=SC2086
    view_input "$kind" "$MODULES/$module" $options || { fail "$label: no panel file of it"; continue; }
    # shellcheck disable=SC2086
    render_options=$(input_options "$kind" $render_options)
    if ! view_start "$st" "$INPUT" --frames $first_frames "${INPUT_OPTIONS[@]}"; then
        fail "$label: no window ($(cat "$WORK/view.err"))"
        continue
    fi
    view_wait "$st" "^state paused" || fail "$label: not paused after $first_frames updates"
    if [[ $keys == edit:* ]]; then
        # shellcheck disable=SC2046
        view_keys $(tabs_to_slider "$st" "$token") Tab End shift+Home $(echo "${keys#edit:}" | sed 's/./& /g; s/\./period/g') Return
    else
        # shellcheck disable=SC2046
        view_keys $(tabs_to_slider "$st" "$token") $keys
    fi
    view_wait "$st" "^variable $token $expected\$" 5 ||
        fail "$label: expected variable $token at $expected, saw '$(grep "^variable $token " "$st")'"
    moved_at=$first_frames
    case $then in
    F8)
        view_keys F8
        view_wait "$st" "^sampling nearest" 5 || fail "$label: F8 did not switch to nearest sampling" ;;
    F5)
        view_keys F5
        moved_at=0
        view_wait "$st" "^updates 0\$" 10 || fail "$label: F5 did not start a fresh lifecycle" ;;
    esac
    view_wait "$st" "^state paused"
    for k in $(seq "$steps"); do view_keys F7; done
    total=$((moved_at + steps))
    view_wait "$st" "^updates $total\$" || fail "$label: expected $total updates, saw '$(status_value "$st" updates)'"
    view_wait "$st" "^state paused"
    read -r gx gy gw gh <<<"$(status_value "$st" panel)"
    printf 'update,token,value\n%s,%s,%s\n' "$moved_at" "$token" "$expected" >"case$n.csv"
    # shellcheck disable=SC2086
    ph render "$INPUT" --script "case$n.csv" --updates "$total" $render_options --out "render$n.png" ||
        fail "$label: render failed"
    diff_pixels=$(screen_area_diff "$gx" "$gy" "$gw" "$gh" "render$n.png" "screen$n.png")
    [ "$diff_pixels" = "0" ] ||
        fail "$label: expected the screen's ${gw}x${gh} gauge area to equal render's frame, $diff_pixels pixels differ (screen$n.png, render$n.png)"
    if [ $n -eq 1 ] && [ -n "$PREVIEW" ]; then
        eval "$(xdotool getwindowgeometry --shell "$VIEW_WINDOW")"
        import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$PREVIEW" 2>/dev/null
    fi
    view_keys ctrl+s
    saved=$(ls ./*-$((total - 1)).png 2>/dev/null | head -n 1)
    for look in $(seq 600); do [ -n "$saved" ] && break; sleep 0.1; saved=$(ls ./*-$((total - 1)).png 2>/dev/null | head -n 1); done
    if [ -z "$saved" ]; then
        fail "$label: Ctrl+S saved no NAME-$((total - 1)).png"
    else
        cmp -s "$saved" "render$n.png" || fail "$label: expected the saved $saved to be render's PNG byte for byte"
        rm -f "$saved"
    fi
    view_close
    [ "$VIEW_RC" = "0" ] || fail "$label: expected exit code 0 on closing, saw $VIEW_RC ($(cat "$WORK/view.err"))"
    [ -s "$WORK/view.err" ] && fail "$label: expected nothing on stderr, saw '$(cat "$WORK/view.err")'"
  done
done
fi

# ---- 1b. F9: calibrate's overlay over the live gauge, and off again -----------------------------
# The gauge area differs from render's frame while the overlay is on (ghosted needles, rings and
# labels at the scale points) and is render's frame again once it is off; at a width that is no
# whole multiple of the dial's too.
screen_diff() {  # STATUS REFERENCE same|differs: pixels of the window's gauge area that differ from REFERENCE
    local gx gy gw gh
    read -r gx gy gw gh <<<"$(status_value "$1" panel)"
    screen_area_diff "$gx" "$gy" "$gw" "$gh" "$2" "$WORK/calibration_screen_$3.png" "$3"
}
if part calibration; then
st=$WORK/calibration.status
# drawing options (none: the whole scale; --width 200: a frame brought to 200 pixels wide)
calibration_cases=("" "--width 200")
for drawing in "${calibration_cases[@]}"; do
label="F9 on VOK_QB7.rpm.3.gau${drawing:+ $drawing}"
# shellcheck disable=SC2086
if view_start "$st" "$MODULES/VOK_QB7.rpm.3.gau" --frames 2 $drawing; then
    view_wait "$st" "^state paused" || fail "$label: not paused after 2 updates"
    # shellcheck disable=SC2086
    ph render "$MODULES/VOK_QB7.rpm.3.gau" --updates 2 $drawing --out calibration_render.png || fail "$label: render failed"
    view_keys F9
    view_wait "$st" "^calibration on" 5 || fail "$label: F9 did not switch the calibration overlay on"
    d=$(screen_diff "$st" calibration_render.png differs)
    { [ "$d" != "0" ] && [ "$d" != "unknown" ]; } || fail "$label: expected the overlay to change the gauge area, $d pixels differ from render's frame"
    view_keys F9
    view_wait "$st" "^calibration off" 5 || fail "$label: a second F9 did not switch the overlay off"
    d=$(screen_diff "$st" calibration_render.png same)
    [ "$d" = "0" ] || fail "$label: expected render's frame again with the overlay off, $d pixels differ"
    view_close
    [ "$VIEW_RC" = "0" ] || fail "$label: expected exit code 0 on closing, saw $VIEW_RC ($(cat "$WORK/view.err"))"
else
    fail "$label: no window ($(cat "$WORK/view.err"))"
fi
done
fi

# ---- 2. A recorded session replays to what the window showed ---------------------------------
if part record; then
st=$WORK/record.status
module=$MODULES/VOK_QB7.rpm.3.gau
declare -A shown
remember() {  # the needle values shown at the last update
    local u
    u=$(($(status_value "$st" updates) - 1))
    shown[$u]=$(sed -n 's/^needle [^ ]* \([^ ]*\) .*/\1/p' "$st" | tr '\n' '\t' | sed 's/\t$//')
}
step() {  # n single steps, remembering each
    local k
    for k in $(seq "$1"); do
        local before
        before=$(status_value "$st" updates)
        view_keys F7
        view_wait "$st" "^updates $((before + 1))\$" 10 && view_wait "$st" "^state paused" 10 && remember
    done
}
if view_start "$st" "$module" --frames 1 --record session.csv; then
    view_wait "$st" "^state paused" && remember
    # shellcheck disable=SC2046
    view_keys $(tabs_to_slider "$st" 206) End
    step 3
    view_keys Next Next
    step 2
    view_keys Tab Tab Tab End shift+Home 5 0 0 0 Return   # the edit box of the next token, 224
    step 1
    view_keys shift+Tab shift+Tab shift+Tab               # back to 206's slider
    view_keys F6                         # running at 30 Hz
    sleep 0.4
    view_keys Left Left Left Prior
    sleep 0.4
    view_keys F6
    view_wait "$st" "^state paused" 10 && remember
    step 2
    last=$(($(status_value "$st" updates) - 1))
    view_close
    [ "$VIEW_RC" = "0" ] || fail "record: expected exit code 0, saw $VIEW_RC"
    ph values "$module" --script session.csv --updates $((last + 1)) >replay.txt 2>replay.err ||
        fail "record: values --script session.csv failed: $(cat replay.err)"
    checked=0
    for u in "${!shown[@]}"; do
        replayed=$(awk -F'\t' -v u="$u" '$1 == u { sub(/^[^\t]*\t/, ""); print }' replay.txt)
        [ "$replayed" = "${shown[$u]}" ] ||
            fail "record: update $u: the window showed '${shown[$u]}', values --script gave '$replayed'"
        checked=$((checked + 1))
    done
    [ $checked -ge 8 ] || fail "record: expected at least 8 updates read off the window, saw $checked"
    grep -q '^[0-9]*,224,5000$' session.csv || fail "record: expected the edit box's 224=5000 in session.csv, saw: $(cat session.csv)"
    moves=$(grep -c '^[0-9]*,206,' session.csv)
    [ "$moves" -ge 7 ] || fail "record: expected at least 7 moves of 206 in session.csv, saw $moves"
else
    fail "record: no window ($(cat "$WORK/view.err"))"
fi

fi

# ---- 3. Faults: the message in the window, check's exit code on closing -----------------------
if part faults; then
# fixture | view options | keys while open | the command (and options) giving the same line |
#   the inputs: the module, and a panel file of it where the gauge passes the panel's check (one
#   that check refuses opens no window on a panel: view_panel_test.sh, refusals)
fault_cases=(
  "bad_callback_fault.gau|||check||module"
  "bad_callback_hang.gau|--timeout 0.5||check|--timeout 0.5|module"
  "bad_unused_service.gau|||check||module"
  "bad_callback_fault_high.gau||End|values|--var 7=20480|module panel"
  "bad_callback_hang_high.gau|--timeout 0.5|End|values|--var 7=20480 --timeout 0.5|module panel"
)
# The watchdog's line names the update it stopped at: values stops at the first, the window
# later; against check's line the update is compared too.
update_n() { if [ "$reference" = values ]; then sed -E 's/update#[0-9]+/update#N/'; else cat; fi; }
most_lines=0
for row in "${fault_cases[@]}"; do
  IFS='|' read -r fixture options keys reference reference_options kinds <<<"$row"
  for kind in $kinds; do
    label="fault $fixture ($kind)"
    st=$WORK/fault.status
    # shellcheck disable=SC2086
    ph $reference "$FIXTURES/$fixture" $reference_options >/dev/null 2>expected.err
    expected_rc=$?
    expected_line=$(update_n <expected.err)
    # shellcheck disable=SC2086
    view_input "$kind" "$FIXTURES/$fixture" $options || { fail "$label: no panel file of it"; continue; }
    if ! view_start "$st" "$INPUT" "${INPUT_OPTIONS[@]}"; then
        fail "$label: no window ($(cat "$WORK/view.err"))"
        continue
    fi
    if [ -n "$keys" ]; then
        view_wait "$st" "^updates [3-9]" || fail "$label: expected it to run before the keys"
        grep -q '^state stopped' "$st" && fail "$label: stopped before its variable moved"
        # shellcheck disable=SC2086
        view_keys $keys
    fi
    view_wait "$st" "^state stopped" || fail "$label: expected the window to stop driving the module"
    shown_line=$(status_value "$st" "message 1" | update_n)
    [ "$shown_line" = "$expected_line" ] || fail "$label: expected the window to show '$expected_line', it showed '$shown_line'"
    # The whole message is on the screen: its box holds the lines its text wraps to, and the
    # status bar starts below it.
    read -r box_top box_bottom text_h line_h bar_top <<<"$(status_value "$st" message_box)"
    lines=$(( (text_h + line_h / 2) / line_h ))
    [ "$lines" -gt "$most_lines" ] && most_lines=$lines
    { [ $((box_bottom - box_top)) -ge "$text_h" ] && [ "$box_bottom" -le "$bar_top" ]; } ||
        fail "$label: the message's $lines lines need $text_h rows, its box has $((box_bottom - box_top)) ($box_top to $box_bottom), the status bar starts at $bar_top"
    stopped_at=$(status_value "$st" updates)
    sleep 0.3
    [ "$(status_value "$st" updates)" = "$stopped_at" ] || fail "$label: updates went on after the module failed"
    xdotool search --name '^panelhost view - ' >/dev/null || fail "$label: the window vanished"
    view_close
    [ "$VIEW_RC" = "$expected_rc" ] || fail "$label: expected exit code $expected_rc on closing (as check), saw $VIEW_RC"
    [ "$(update_n <"$WORK/view.err")" = "$expected_line" ] ||
        fail "$label: expected '$expected_line' on stderr, saw '$(cat "$WORK/view.err")'"
  done
done

[ "$most_lines" -ge 3 ] || fail "faults: expected a message of three lines among the faults (its line wrapped, and the context), the longest had $most_lines"

# Refused before the first update: no window, check's line and exit code.
for fixture in not_a_dll.gau bad_query_fault.gau missing.gau; do
    ph check "$FIXTURES/$fixture" >/dev/null 2>expected.err
    expected_rc=$?
    ph_view_refused "$FIXTURES/$fixture" >/dev/null 2>view.err
    rc=$?
    [ $rc = $expected_rc ] || fail "$fixture: expected exit code $expected_rc (as check), saw $rc"
    [ "$(cat view.err)" = "$(cat expected.err)" ] || fail "$fixture: expected '$(cat expected.err)', saw '$(cat view.err)'"
done

# Usage errors: exit 2, one line, no window. view's options are every command's (one table, one
# parser): an option it shares with render or values is refused with the same line as there.
# arguments after "view" | the line expected, or "same:" and the command whose line it is
usage_cases=(
  "|panelhost: view needs a MODULE (panelhost view --help)"
  "@MODULE --range 206=5:1|panelhost: bad --range '206=5:1' (expected TOKEN=MIN:MAX, finite numbers, MIN below MAX)"
  "@MODULE --range 206=0|panelhost: bad --range '206=0' (expected TOKEN=MIN:MAX, finite numbers, MIN below MAX)"
  "@MODULE --range 206=0:1 --range 206=0:2|panelhost: --range 206 given twice"
  "@MODULE --rate 0|panelhost: bad --rate '0' (expected 1 to 240 updates per second)"
  "@MODULE --scale 17|same:render @MODULE --scale 17 --out x.png"
  "@MODULE --panel grey|same:render @MODULE --panel grey --out x.png"
  "@MODULE --frames -1|panelhost: bad --frames '-1' (expected 0 to 100000000)"
  "@MODULE --var 206=1 --var 206=2|same:values @MODULE --var 206=1 --var 206=2"
  "@MODULE --var 99=1|same:values @MODULE --var 99=1"
  "@MODULE --zoom 2|panelhost: view: unknown option '--zoom' (panelhost view --help)"
)
for row in "${usage_cases[@]}"; do
    IFS='|' read -r arguments expected <<<"$row"
    module=$MODULES/VOK_QB7.rpm.3.gau
    if [[ $expected == same:* ]]; then
        other=${expected#same:}
        # shellcheck disable=SC2086
        expected=$(ph ${other//@MODULE/$module} 2>&1 >/dev/null)
    fi
    # shellcheck disable=SC2086
    ph_view_refused ${arguments//@MODULE/$module} >/dev/null 2>usage.err
    rc=$?
    [ $rc = 2 ] || fail "view $arguments: expected exit code 2, saw $rc"
    [ "$(cat usage.err)" = "$expected" ] || fail "view $arguments: expected '$expected', saw '$(cat usage.err)'"
done
fi

# ---- 4. Paths beyond the ANSI code page reach the engine child --------------------------------
# The module and the recording under Japanese and Russian names: the window comes up, steps,
# records a slider move into the file of that name, and closes with exit code 0; a panel file of
# the module (a panel has no recording) comes up, steps and closes alike.
if part paths; then
for row in "$FIXTURES/計器/速度計.gau|記録.csv" "$FIXTURES/приборы/датчик.gau|запись.csv"; do
  for kind in module panel; do
    IFS='|' read -r module record <<<"$row"
    [ "$kind" = panel ] && record=""
    label="path ${module#"$FIXTURES"/} ($kind)${record:+, recording $record}"
    st=$WORK/path.status
    [ -n "$record" ] && rm -f "$record"
    view_input "$kind" "$module" || { fail "$label: no panel file of it"; continue; }
    if ! view_start "$st" "$INPUT" --frames 2 ${record:+--record "$record"}; then
        fail "$label: no window ($(cat "$WORK/view.err"))"
        continue
    fi
    view_wait "$st" "^state paused" || fail "$label: not paused after --frames 2"
    view_keys End F7    # token 7's slider (the only one) to its end, then one update
    view_wait "$st" "^updates 3\$" 10 || fail "$label: F7 gave no update"
    view_close
    [ "$VIEW_RC" = "0" ] || fail "$label: expected exit code 0 on closing, saw $VIEW_RC ($(cat "$WORK/view.err"))"
    if [ -n "$record" ]; then
        grep -q '^[0-9]*,7,' "$record" 2>/dev/null || fail "$label: expected a row for token 7 in $record, saw: $(ls)"
    fi
  done
done
fi

x_session_end "view"
