#!/usr/bin/env bash
# `panelhost view PANEL.json` on a private X server: the whole panel in one window.
#
#   view_panel_test.sh PANELHOST.exe WINE_RUN MODULE_DIR FIXTURE_DIR WORK_DIR PREVIEW.png|- [PART]
#
#  1. frames: a panel of the shipped modules (rpm.3 twice, at 240 and at 150 pixels, so that one
#     token drives two gauges): after --frames 3, after a slider moved by keys and single steps,
#     after F8 (nearest sampling) and after F5 (every gauge afresh), the panel on the screen is
#     `render PANEL.json` of the same updates pixel for pixel, Ctrl+S saves the same PNG, the shared token's label names both
#     gauges, and closing gives exit 0 with nothing on stderr.
#  2. fault: the same modules and two fixtures that fault and hang once their token is high:
#     pressing End on that token's slider stops the fixtures alone (the area of each is the
#     stopped colour, the status gives its line, the line `values` gives the fixture at that
#     value), the other gauges' updates advance and their frames still follow a slider; closing
#     prints the fixtures' lines in gauge order and ends with the worst exit code, 4.
#  3. refusals: a module that check refuses opens no window (render PANEL.json's line and exit
#     code); the options a panel's window has no use for are one line and exit 2.
# PREVIEW.png receives a screenshot of the window of part 1 (README). PART runs one part.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
x_arguments "$@"
x_session convert

# A panel file of the shipped modules (and more gauges, JSON objects, after them).
make_panel() {  # FILE WIDTH [GAUGE...]
    local file=$1 width=$2
    shift 2
    {
        printf '{"format": "panelhost-panel", "version": 1, "size": [%s, 280], "background": "#2A3038",\n' "$width"
        printf ' "variables": {"206": 14336, "241": 13926.4, "150": 14336},\n "gauges": [\n'
        printf '  {"module": "%s/VOK_QB7.rpm.3.gau", "position": [20, 20], "width": 240},\n' "$MODULES"
        printf '  {"module": "%s/VOK_QB7.rpm.4.gau", "position": [280, 20], "width": 240},\n' "$MODULES"
        printf '  {"module": "%s/VOK_ZW3.fuel_press.gau", "position": [540, 40], "width": 200}' "$MODULES"
        local g
        for g in "$@"; do printf ',\n  %s' "$g"; done
        printf '\n ]\n}\n'
    } >"$file"
}

panel_diff() {  # STATUS REFERENCE SHOT: pixels of the panel on the screen that differ from REFERENCE
    local px py pw ph_
    read -r px py pw ph_ <<<"$(status_value "$1" panel)"
    screen_area_diff "$px" "$py" "$pw" "$ph_" "$2" "$3"
}

gauge_area() {  # STATUS K SHOT: gauge K's area on the screen into SHOT
    local gx gy gw gh
    read -r gx gy gw gh <<<"$(sed -n "s/^gauge $2 \([0-9]*\) \([0-9]*\) \([0-9]*\) \([0-9]*\) .*/\1 \2 \3 \4/p" "$1")"
    import -window root -crop "${gw}x${gh}+${gx}+${gy}" +repage "$3" 2>/dev/null
}

gauge_updates() { sed -n "s/^gauge $2 .* updates \([0-9]*\) .*/\1/p" "$1"; }

gauge_reaches() {  # STATUS K N: wait (at most 60 s) until gauge K has shown N updates or more
    local i u
    for i in $(seq 1200); do
        u=$(gauge_updates "$1" "$2")
        [ -n "$u" ] && [ "$u" -ge "$3" ] && return 0
        sleep 0.05
    done
    return 1
}

# ---- 1. The panel on the screen is render PANEL.json's ---------------------------------------
if part frames; then
make_panel panel.json 940 "{\"module\": \"$MODULES/VOK_QB7.rpm.3.gau\", \"position\": [770, 60], \"width\": 150}"
st=$WORK/frames.status
if view_start "$st" panel.json --frames 3; then
    view_wait "$st" "^state paused" || fail "frames: not paused after 3 updates"
    view_wait "$st" "^updates 3\$" 5 || fail "frames: expected 3 updates, saw '$(status_value "$st" updates)'"
    ph render panel.json --updates 3 --out render3.png || fail "frames: render PANEL.json failed"
    d=$(panel_diff "$st" render3.png screen3.png)
    [ "$d" = "0" ] || fail "frames: after 3 updates expected the panel on the screen to be render's, $d pixels differ (screen3.png, render3.png)"
    role=$(status_value "$st" "role 206")
    [ "$role" = "g1, g4 VOK_QB7.rpm.3: drives elem1, elem2 (lookup_var)" ] ||
        fail "frames: expected token 206's label to name gauges 1 and 4 and what it does there, saw '$role'"
    [ "$(grep -c '^variable 206 ' "$st")" = 1 ] || fail "frames: expected one slider for token 206, saw $(grep -c '^variable 206 ' "$st")"
    [ "$(status_value "$st" "variable 241")" = 13926.4 ] ||
        fail "frames: expected slider 241 to start at the panel's 13926.4, saw '$(status_value "$st" "variable 241")'"
    # shellcheck disable=SC2046
    view_keys $(tabs_to_slider "$st" 206) End
    view_wait "$st" "^variable 206 20480\$" 5 || fail "frames: End did not set 206 to 20480, saw '$(status_value "$st" "variable 206")'"
    # rpm.3's delay line of 4: the move shows from update 7.
    view_keys F7 F7 F7 F7 F7
    view_wait "$st" "^updates 8\$" || fail "frames: expected 8 updates after five F7, saw '$(status_value "$st" updates)'"
    view_wait "$st" "^state paused"
    printf 'update,token,value\n3,206,20480\n' >moved.csv
    ph render panel.json --script moved.csv --updates 8 --out render8.png || fail "frames: render --script failed"
    d=$(panel_diff "$st" render8.png screen8.png)
    [ "$d" = "0" ] || fail "frames: after the slider and 5 steps expected render's panel, $d pixels differ (screen8.png, render8.png)"
    cmp -s render3.png render8.png && fail "frames: expected the slider to move gauges 1 and 4 (render3.png = render8.png)"
    if [ -n "$PREVIEW" ]; then
        eval "$(xdotool getwindowgeometry --shell "$VIEW_WINDOW")"
        import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$PREVIEW" 2>/dev/null
    fi
    view_keys ctrl+s
    view_wait "$st" "^note saved panel-7.png" 10 || fail "frames: Ctrl+S: expected 'saved panel-7.png', saw '$(status_value "$st" note)'"
    cmp -s panel-7.png render8.png || fail "frames: expected Ctrl+S's panel-7.png to be render PANEL.json's PNG byte for byte"
    view_keys F8
    view_wait "$st" "^sampling nearest" 5 || fail "frames: F8 did not switch to nearest sampling"
    view_wait "$st" "^state paused"
    ph render panel.json --script moved.csv --updates 8 --nearest --out render8n.png || fail "frames: render --nearest failed"
    d=$(panel_diff "$st" render8n.png screen8n.png)
    [ "$d" = "0" ] || fail "frames: after F8 expected render --nearest's panel, $d pixels differ (screen8n.png, render8n.png)"
    # F5: every gauge afresh, the slider's value from the first update on, the sampling kept.
    view_keys F5
    view_wait "$st" "^updates 0\$" 10 || fail "frames: F5 did not start every gauge afresh, saw '$(status_value "$st" updates)'"
    view_wait "$st" "^state paused"
    view_keys F7 F7 F7
    view_wait "$st" "^updates 3\$" || fail "frames: expected 3 updates after F5 and three F7, saw '$(status_value "$st" updates)'"
    view_wait "$st" "^state paused"
    printf 'update,token,value\n0,206,20480\n' >reloaded.csv
    ph render panel.json --script reloaded.csv --updates 3 --nearest --out render3r.png || fail "frames: render after F5 failed"
    d=$(panel_diff "$st" render3r.png screen3r.png)
    [ "$d" = "0" ] || fail "frames: after F5 and 3 steps expected render's panel, $d pixels differ (screen3r.png, render3r.png)"
    view_close
    [ "$VIEW_RC" = 0 ] || fail "frames: expected exit code 0 on closing, saw $VIEW_RC ($(cat "$WORK/view.err"))"
    [ -s "$WORK/view.err" ] && fail "frames: expected nothing on stderr, saw '$(cat "$WORK/view.err")'"
else
    fail "frames: no window ($(cat "$WORK/view.err"))"
fi
fi

# ---- 2. A faulting gauge stops alone ------------------------------------------------------------
if part fault; then
fixture=$FIXTURES/bad_callback_fault_high.gau
hanging=$FIXTURES/bad_callback_hang_high.gau
make_panel fault.json 860 "{\"module\": \"$fixture\", \"position\": [770, 60]}" \
    "{\"module\": \"$hanging\", \"position\": [770, 160]}"
ph values "$fixture" --var 7=20480 >/dev/null 2>expected.err
expected_rc=$?
expected_line=$(cat expected.err)
[ "$expected_rc" = 3 ] || fail "fault: expected values to give the fixture's fault, exit 3, saw $expected_rc ($expected_line)"
# The hanging fixture spins a core until its watchdog ends it: under a short limit.
ph values "$hanging" --var 7=20480 --timeout 0.5 >/dev/null 2>expected_hang.err
expected_rc=$?
# The watchdog's line names the update it stopped at: values stops at the first, the window later.
update_n() { sed -E 's/update#[0-9]+/update#N/'; }
expected_hang=$(update_n <expected_hang.err)
[ "$expected_rc" = 4 ] || fail "fault: expected values to give the hanging fixture's watchdog, exit 4, saw $expected_rc ($expected_hang)"
st=$WORK/fault.status
if view_start "$st" fault.json --timeout 0.5; then
    view_wait "$st" "^updates [3-9]" || fail "fault: expected the panel to run before the keys"
    # shellcheck disable=SC2046
    view_keys $(tabs_to_slider "$st" 7) End
    view_wait "$st" "^message 4 " 30 || fail "fault: expected gauge 4 to stop after its token went to the end"
    view_wait "$st" "^message 5 " 30 || fail "fault: expected gauge 5 to stop (its watchdog) after its token went to the end"
    [ "$(status_value "$st" "message 4")" = "$expected_line" ] ||
        fail "fault: expected gauge 4's line '$expected_line', saw '$(status_value "$st" "message 4")'"
    [ "$(status_value "$st" "message 5" | update_n)" = "$expected_hang" ] ||
        fail "fault: expected gauge 5's line '$expected_hang', saw '$(status_value "$st" "message 5")'"
    grep -q "^gauge 4 .* stopped 3\$" "$st" || fail "fault: expected gauge 4 stopped with 3, saw '$(grep '^gauge 4 ' "$st")'"
    grep -q "^gauge 5 .* stopped 4\$" "$st" || fail "fault: expected gauge 5 stopped with 4, saw '$(grep '^gauge 5 ' "$st")'"
    eval "$(xdotool getwindowgeometry --shell "$VIEW_WINDOW")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage fault_window.png 2>/dev/null
    grep -Eq "^message [123] " "$st" && fail "fault: expected only gauges 4 and 5 to stop, saw: $(grep '^message' "$st")"
    before=$(gauge_updates "$st" 1)
    gauge_reaches "$st" 1 $((before + 5)) ||
        fail "fault: expected gauge 1 to run on (from $before updates), saw '$(grep '^gauge 1 ' "$st")'"
    # The status says a gauge stopped as the window is told; its area turns on the window's next
    # paint, which a loaded machine may bring a moment later: looked at until it is there.
    for k in 4 5; do
        for i in $(seq 200); do
            gauge_area "$st" $k stopped$k.png
            colour=$(convert stopped$k.png -format '%[pixel:p{2,2}]' info: 2>/dev/null)
            [[ $colour == "srgb(64,16,16)" ]] && break
            sleep 0.1
        done
        [[ $colour == "srgb(64,16,16)" ]] || fail "fault: expected gauge $k's area in the stopped colour, saw $colour (stopped$k.png)"
    done
    gauge_area "$st" 1 g1_before.png
    # shellcheck disable=SC2046
    view_keys $(tabs_to_slider "$st" 206) Home
    view_wait "$st" "^variable 206 0\$" 5 || fail "fault: Home did not set 206 to 0"
    after=$(gauge_updates "$st" 1)
    gauge_reaches "$st" 1 $((after + 8)) || fail "fault: gauge 1 did not run on after the slider"
    gauge_area "$st" 1 g1_after.png
    d=$(compare -metric AE g1_before.png g1_after.png null: 2>&1)
    { [ "$d" != 0 ] && [ -n "$d" ]; } || fail "fault: expected gauge 1's frame to follow token 206 to 0 after gauge 4 stopped, $d pixels changed"
    view_close
    [ "$VIEW_RC" = 4 ] || fail "fault: expected the worst exit code on closing, 4 (the watchdog's; the fault's is 3), saw $VIEW_RC"
    [ "$(update_n <"$WORK/view.err")" = "$expected_line"$'\n'"$expected_hang" ] ||
        fail "fault: expected stderr to be gauge 4's line and gauge 5's, saw '$(cat "$WORK/view.err")'"
else
    fail "fault: no window ($(cat "$WORK/view.err"))"
fi
fi

# ---- 3. Refused before any window --------------------------------------------------------------
if part refusals; then
make_panel hang.json 860 "{\"module\": \"$FIXTURES/bad_callback_hang.gau\", \"position\": [770, 60]}"
ph render hang.json --timeout 0.5 --out hang.png >/dev/null 2>expected.err
expected_rc=$?
ph_view_refused hang.json --timeout 0.5 >/dev/null 2>hang.err
rc=$?
[ "$rc" = "$expected_rc" ] && [ "$rc" != 0 ] || fail "hang: expected view to refuse as render does (exit $expected_rc), saw $rc"
cmp -s hang.err expected.err || fail "hang: expected render's lines '$(cat expected.err)', saw '$(cat hang.err)'"
make_panel panel.json 780
# option | what the line says
refusals=(
  "--trend 5|--trend: view of a panel file has no trend strip; it belongs to view MODULE"
  "--record r.csv|--record: view of a panel file has no recording; it belongs to view MODULE"
  "--bench 10|--bench: view of a panel file has no benchmark; it belongs to view MODULE"
  "--scale 2|--scale: a panel's gauges take their background and sizes from the panel file"
  "--width 100|--width: a panel's gauges take their background and sizes from the panel file"
  "--panel transparent|--panel: a panel's gauges take their background and sizes from the panel file"
)
for row in "${refusals[@]}"; do
    IFS='|' read -r option line <<<"$row"
    # shellcheck disable=SC2086
    ph_view_refused panel.json $option >/dev/null 2>refused.err
    rc=$?
    [ "$rc" = 2 ] || fail "view PANEL $option: expected exit 2, saw $rc"
    [ "$(cat refused.err)" = "panelhost: $line" ] || fail "view PANEL $option: expected 'panelhost: $line', saw '$(cat refused.err)'"
done
fi

x_session_end "view of a panel"
