#!/usr/bin/env bash
# `panelhost view` used as a person uses it, on a private X server: keys on its sliders and edit
# boxes, its frame read off the screen.
#
#   view_test.sh PANELHOST.exe WINE_RUN MODULE_DIR FIXTURE_DIR WORK_DIR [PREVIEW.png [PART]]
#
#  1. Each shipped module: a value set by keyboard, a number of single steps, then the window's
#     gauge area on the screen is the frame `panelhost render` draws for the same updates, pixel
#     for pixel, and Ctrl+S saves the same PNG file; also after F8 (nearest sampling) and after
#     F5 (a reload: a fresh lifecycle that keeps the sliders' values).
#  2. A session recorded at the window (steps, keys while running, an edit box) replays with
#     `values --script` to the needle values the window showed.
#  3. Modules that fault, hang or break the interface: the window shows check's one line and
#     closing it gives check's exit code; one that fails before any update opens no window.
# PREVIEW.png, when given (and not "-"), receives a screenshot of the first window for the
# README. PART runs one part alone, so that CTest runs the parts side by side, each on an X
# server and in a Wine prefix of its own: "frames:K/N" (the frame cases whose number is K
# modulo N), "record" or "faults"; without it, all of them.
set -u
PANELHOST=$1
WINE_RUN=$2
MODULES=$3
FIXTURES=$4
WORK=$5
PREVIEW=${6:-}
[ "$PREVIEW" = "-" ] && PREVIEW=
PART=${7:-all}
part() { [ "$PART" = all ] || [ "${PART%%:*}" = "$1" ]; }
frame_shard=0 frame_shards=1
if [[ $PART == frames:*/* ]]; then
    frame_shard=${PART#frames:}
    frame_shards=${frame_shard#*/}
    frame_shard=${frame_shard%/*}
fi
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"

for tool in Xvfb xdotool import compare; do
    command -v $tool >/dev/null || { echo "FAIL: $tool is missing (scripts/bootstrap installs it)"; exit 1; }
done
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK" || exit 1
trap x_stop EXIT
x_start
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ph() { "$WINE_RUN" "$PANELHOST" "$@"; }

# ---- 1. The frame on the screen is render's frame --------------------------------------------
if part frames; then
# module | view options | token | keys on its slider (or "edit:VALUE") | value expected | steps |
#   then: F8 (nearest sampling) or F5 (reload: a fresh lifecycle with the slider's value) | render options
cases=(
  "VOK_QB7.rpm.3.gau||206|End Next Next Next|14336|8||"
  "VOK_QB7.rpm.4.gau||241|Home Prior Prior Prior Prior Prior Right Right Right Left|10280.96|3||"
  "VOK_ZW3.fuel_press.gau|--scale 2|150|edit:12288|12288|2||--scale 2"
  "VOK_QB7.rpm.3.gau|--nearest --scale 2|206|Prior Prior Prior Prior Prior Prior Prior Up|14356.48|6||--nearest --scale 2"
  "VOK_ZW3.fuel_press.gau|--scale 3|150|End Left Left|20439.04|1|F8|--scale 3 --nearest"
  "VOK_QB7.rpm.4.gau||241|Prior Prior Prior|6144|5|F5|"
)
first_frames=2
n=0
for row in "${cases[@]}"; do
    IFS='|' read -r module options token keys expected steps then render_options <<<"$row"
    n=$((n + 1))
    [ $(((n - 1) % frame_shards)) = "$frame_shard" ] || continue
    label="frame case $n ($module $options, token $token: $keys${then:+, then $then})"
    st=$WORK/frame$n.status
    # shellcheck disable=SC2086
    if ! view_start "$st" "$MODULES/$module" --frames $first_frames $options; then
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
    read -r gx gy gw gh <<<"$(status_value "$st" gauge)"
    printf 'update,token,value\n%s,%s,%s\n' "$moved_at" "$token" "$expected" >"case$n.csv"
    # shellcheck disable=SC2086
    ph render "$MODULES/$module" --script "case$n.csv" --updates "$total" $render_options --out "render$n.png" ||
        fail "$label: render failed"
    # The window's drawing reaches the screen a moment after the frame: a few looks.
    diff_pixels=unknown
    for look in 1 2 3 4 5 6 7 8 9 10; do
        import -window root -crop "${gw}x${gh}+${gx}+${gy}" +repage "screen$n.png" 2>/dev/null
        diff_pixels=$(compare -metric AE "screen$n.png" "render$n.png" null: 2>&1)
        [ "$diff_pixels" = "0" ] && break
        sleep 0.2
    done
    [ "$diff_pixels" = "0" ] ||
        fail "$label: expected the screen's ${gw}x${gh} gauge area to equal render's frame, $diff_pixels pixels differ (screen$n.png, render$n.png)"
    if [ $n -eq 1 ] && [ -n "$PREVIEW" ]; then
        eval "$(xdotool getwindowgeometry --shell "$VIEW_WINDOW")"
        import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$PREVIEW" 2>/dev/null
    fi
    view_keys ctrl+s
    saved=$(ls ./*-$((total - 1)).png 2>/dev/null | head -n 1)
    for look in $(seq 20); do [ -n "$saved" ] && break; sleep 0.1; saved=$(ls ./*-$((total - 1)).png 2>/dev/null | head -n 1); done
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
# fixture | view options | keys while open | the command (and options) giving the same line
fault_cases=(
  "bad_callback_fault.gau|||check|"
  "bad_callback_hang.gau|--timeout 0.5||check|--timeout 0.5"
  "bad_unused_service.gau|||check|"
  "bad_callback_fault_high.gau||End|values|--var 7=20480"
)
for row in "${fault_cases[@]}"; do
    IFS='|' read -r fixture options keys reference reference_options <<<"$row"
    label="fault $fixture"
    st=$WORK/fault.status
    # shellcheck disable=SC2086
    ph $reference "$FIXTURES/$fixture" $reference_options >/dev/null 2>expected.err
    expected_rc=$?
    expected_line=$(cat expected.err)
    # shellcheck disable=SC2086
    if ! view_start "$st" "$FIXTURES/$fixture" $options; then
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
    shown_line=$(status_value "$st" message)
    [ "$shown_line" = "$expected_line" ] || fail "$label: expected the window to show '$expected_line', it showed '$shown_line'"
    stopped_at=$(status_value "$st" updates)
    sleep 0.3
    [ "$(status_value "$st" updates)" = "$stopped_at" ] || fail "$label: updates went on after the module failed"
    xdotool search --name '^panelhost view - ' >/dev/null || fail "$label: the window vanished"
    view_close
    [ "$VIEW_RC" = "$expected_rc" ] || fail "$label: expected exit code $expected_rc on closing (as check), saw $VIEW_RC"
    [ "$(cat "$WORK/view.err")" = "$expected_line" ] ||
        fail "$label: expected '$expected_line' on stderr, saw '$(cat "$WORK/view.err")'"
done

# Refused before the first update: no window, check's line and exit code.
for fixture in not_a_dll.gau bad_query_fault.gau missing.gau; do
    ph check "$FIXTURES/$fixture" >/dev/null 2>expected.err
    expected_rc=$?
    ph view "$FIXTURES/$fixture" >/dev/null 2>view.err
    rc=$?
    [ $rc = $expected_rc ] || fail "$fixture: expected exit code $expected_rc (as check), saw $rc"
    [ "$(cat view.err)" = "$(cat expected.err)" ] || fail "$fixture: expected '$(cat expected.err)', saw '$(cat view.err)'"
done

# Usage errors: exit 2, the problem on the first line, no window.
# arguments after "view" | the first line expected
usage_cases=(
  "|panelhost: missing MODULE"
  "@MODULE --range 206=5:1|panelhost: bad --range '206=5:1' (expected TOKEN=MIN:MAX, finite numbers, MIN below MAX)"
  "@MODULE --range 206=0|panelhost: bad --range '206=0' (expected TOKEN=MIN:MAX, finite numbers, MIN below MAX)"
  "@MODULE --rate 0|panelhost: bad --rate '0' (expected 1 to 240 updates per second)"
  "@MODULE --scale 17|panelhost: bad --scale '17' (expected 1 to 16)"
  "@MODULE --panel grey|panelhost: bad --panel: $(ph render x.gau --panel grey --out x.png 2>&1 | sed -n '1s/^panelhost: bad --panel: //p')"
  "@MODULE --frames -1|panelhost: bad --frames '-1' (expected 0 to 100000000)"
  "@MODULE --zoom 2|panelhost: unknown option '--zoom'"
)
for row in "${usage_cases[@]}"; do
    IFS='|' read -r arguments expected <<<"$row"
    # shellcheck disable=SC2086
    ph view ${arguments//@MODULE/$MODULES/VOK_QB7.rpm.3.gau} >/dev/null 2>usage.err
    rc=$?
    [ $rc = 2 ] || fail "view $arguments: expected exit code 2, saw $rc"
    # Exactly one line: the problem, and where the options are told.
    [ "$(cat usage.err)" = "$expected (panelhost view --help)" ] || fail "view $arguments: expected '$expected (panelhost view --help)', saw '$(cat usage.err)'"
done
fi

if [ $failures -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "view: all cases passed"
