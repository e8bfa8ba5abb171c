#!/usr/bin/env bash
# `panelhost view`'s keys and what the window says, on a private X server of its own:
#
#  1. Key sequences (pause, F8 twice, F7, F6, F5, F8 while stepping ...): every request is
#     answered, one more F7 still steps, and the frame on the screen is render's for the same
#     updates and sampling; on each module and on a panel file of it.
#  2. The slider labels say what each token does, for every shipped module and a panel file of
#     it, and the focus starts on the first slider that moves a needle.
#  3. The trend strip: its pixels change with a slider step, and the needle's trace lags the
#     slider's by the delay line (4 updates in rpm.3, 2 in rpm.4); its names, scales, newest
#     values and time axis are drawn.
#  4. The slips: a stale complaint is cleared, inf and -inf go to the ends, a click into an edit
#     box selects its text, F1 shows the keys, a fault names its update and the values just
#     given, and without a display: one line and exit 1 (each on a module and on a panel file
#     of it); the title follows the module after F5, the status bar names a recording once, a
#     second recording gets a new name (a module's).
#
#   view_keys_test.sh PANELHOST.exe WINE_RUN MODULE_DIR FIXTURE_DIR WORK_DIR PREVIEW.png|- [PART]
# PREVIEW.png (- for none) receives a screenshot of rpm.3's window after its trend case (README).
# PART runs one part, so that the parts run side by side: sequences (1), labels (2 and 3), slips
# (4); without it, all of them.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
x_arguments "$@"

x_session convert

# The screen's gauge area equals render's frame after UPDATES updates (render options given).
# The window's drawing reaches the screen a moment after the frame: a few looks.
screen_is_render() {
    local st=$1 input=$2 updates=$3 label=$4
    shift 4
    local gx gy gw gh diff_pixels
    read -r gx gy gw gh <<<"$(status_value "$st" panel)"
    ph render "$input" --updates "$updates" "$@" --out render.png || { fail "$label: render failed"; return; }
    diff_pixels=$(screen_area_diff "$gx" "$gy" "$gw" "$gh" render.png screen.png)
    [ "$diff_pixels" = "0" ] && return
    fail "$label: expected the screen's gauge area to equal render's frame after $updates updates $*, $diff_pixels pixels differ"
}

# ---- 1. Key sequences: every request answered ---------------------------------------------------
# module | view options | keys, pressed one after another | sampling at the end (each row on the
# module and on a panel file of it)
sequence_cases=(
  "VOK_QB7.rpm.3.gau|--frames 2|F8 F8|smooth"
  "VOK_ZW3.fuel_press.gau|--frames 2|F8 F8 F8|nearest"
  "VOK_QB7.rpm.4.gau|--frames 2|F7 F8 F7 F8 F7|smooth"
  "VOK_QB7.rpm.3.gau|--frames 2|F6 F6 F8 F8 F7|smooth"
  "VOK_QB7.rpm.4.gau|--frames 3|F5 F8 F8 F7 F7|smooth"
  "VOK_ZW3.fuel_press.gau|--frames 2 --nearest|F8 F5 F7|smooth"
  "VOK_QB7.rpm.3.gau|--frames 0|F8 F8 F8 F7|nearest"
)
n=0
part sequences || sequence_cases=()
for row in "${sequence_cases[@]}"; do
  for kind in module panel; do
    IFS='|' read -r module options keys sampling <<<"$row"
    n=$((n + 1))
    label="sequence $n ($kind $module $options: $keys)"
    st=$WORK/sequence$n.status
    # shellcheck disable=SC2086
    view_input "$kind" "$MODULES/$module" $options || { fail "$label: no panel file of it"; continue; }
    if ! view_start "$st" "$INPUT" "${INPUT_OPTIONS[@]}"; then
        fail "$label: no window ($(cat "$WORK/view.err"))"
        continue
    fi
    view_wait "$st" "^state paused" || fail "$label: not paused at the start"
    # Done when the window has taken every key and has no request left unanswered.
    commands=$(status_value "$st" commands)
    # shellcheck disable=SC2086
    view_keys $keys
    # shellcheck disable=SC2086
    set -- $keys
    view_wait "$st" "^commands $((commands + $#))\$" 10 || fail "$label: the window took $(status_value "$st" commands) of $((commands + $#)) commands"
    view_wait "$st" "^state paused" 10 || fail "$label: expected the window paused after the keys, saw '$(status_value "$st" state)'"
    view_wait "$st" "^sampling $sampling\$" 10 || fail "$label: expected $sampling sampling, saw '$(status_value "$st" sampling)'"
    # Not stuck: one more update is drawn.
    before=$(status_value "$st" updates)
    view_keys F7
    view_wait "$st" "^commands $((commands + $# + 1))\$" 10
    view_wait "$st" "^updates $((before + 1))\$" 10 ||
        fail "$label: F7 after the keys drew no update (stuck at '$(status_value "$st" updates)', expected $((before + 1)))"
    view_wait "$st" "^state paused" 10
    total=$(status_value "$st" updates)
    # The status bar (which shows a running window's count a few times a second) has caught up.
    bar=$(status_value "$st" statusbar)
    case "$bar" in
        "$total update"*"   paused (F7 steps)   $sampling   "*) ;;
        *) fail "$label: expected the status bar to say $total updates, paused, $sampling, saw '$bar'" ;;
    esac
    render_options=()
    [ "$sampling" = nearest ] && render_options=(--nearest)
    screen_is_render "$st" "$INPUT" "$total" "$label" "${render_options[@]}"
    view_close
    [ "$VIEW_RC" = "0" ] || fail "$label: expected exit code 0 on closing, saw $VIEW_RC ($(cat "$WORK/view.err"))"
  done
done

# ---- 2. What each slider does, and where the focus starts --------------------------------------
# module | token | label expected
role_cases=(
  "VOK_QB7.rpm.3.gau|1|the needles' source variable, unused by the callbacks"
  "VOK_QB7.rpm.3.gau|206|drives elem1, elem2 (lookup_var)"
  "VOK_QB7.rpm.3.gau|224|read at initialize only"
  "VOK_QB7.rpm.4.gau|1|the needles' source variable, unused by the callbacks"
  "VOK_QB7.rpm.4.gau|241|drives elem1, elem2 (lookup_var)"
  "VOK_QB7.rpm.4.gau|259|read at initialize only"
  "VOK_ZW3.fuel_press.gau|150|drives elem1 (source_var)"
)
# module | the slider that has the focus (on a panel file of one module, each label names the
# gauge first: "g1 VOK_QB7.rpm.3: drives ...")
focus_cases=("VOK_QB7.rpm.3.gau|206" "VOK_QB7.rpm.4.gau|241" "VOK_ZW3.fuel_press.gau|150")
part labels || focus_cases=()
for row in "${focus_cases[@]}"; do
  for kind in module panel; do
    IFS='|' read -r module focus <<<"$row"
    st=$WORK/roles.status
    view_input "$kind" "$MODULES/$module" || { fail "roles of $module ($kind): no panel file of it"; continue; }
    if ! view_start "$st" "$INPUT" --frames 1; then
        fail "roles of $module ($kind): no window ($(cat "$WORK/view.err"))"
        continue
    fi
    view_wait "$st" "^state paused"
    view_wait "$st" "^focus $focus slider\$" 10 || fail "$module ($kind): expected the focus on $focus's slider, saw '$(status_value "$st" focus)'"
    # The title names the gauge and its file, or the panel file and its gauges counted.
    case $kind in
        module) title="panelhost view - ${module%.gau} ($module)" ;;
        panel) title="panelhost view - $(basename "$INPUT") (1 gauge)" ;;
    esac
    [ "$(status_value "$st" title)" = "$title" ] || fail "$module ($kind): expected the title '$title', saw '$(status_value "$st" title)'"
    for role_row in "${role_cases[@]}"; do
        IFS='|' read -r role_module token expected <<<"$role_row"
        [ "$role_module" = "$module" ] || continue
        [ "$kind" = panel ] && expected="g1 ${module%.gau}: $expected"
        shown=$(sed -n "s/^role $token //p" "$st")
        [ "$shown" = "$expected" ] || fail "$module ($kind) token $token: expected the label '$expected', saw '$shown'"
    done
    view_close
  done
done

# ---- 3. The trend strip: a step, and the needle lagging it by the delay line --------------------
# The first column (from the plot's left) where lane LANE's trace lies in its upper half, on a
# screenshot of the strip; the traces are the strip's only bright pixels.
high_column() {
    local image=$1 lane=$2 lane_height=$3 plot_left=$4
    convert "$image" -crop "x$((lane_height / 2 - 2))+0+$((lane * lane_height + 1))" +repage txt:- 2>/dev/null |
        awk -F'[,:() ]+' -v left="$plot_left" 'NR > 1 && $1 >= left && $3 + $4 + $5 > 300 { if (min == "" || $1 < min) min = $1 }
            END { print (min == "" ? -1 : min) }'
}
# How many pixels of an area (WxH+X+Y) of a screenshot of the strip are text: brighter than its
# ground, lane lines and grid.
inked() {
    convert "$1" -crop "$2" +repage txt:- 2>/dev/null | awk -F'[,:() ]+' 'NR > 1 && $3 + $4 + $5 > 300 { n++ } END { print n + 0 }'
}
# How many pixels of an area (WxH+X+Y) of a screenshot are exactly the colour R,G,B.
coloured() {
    convert "$1" -crop "$2" +repage txt:- 2>/dev/null |
        awk -F'[,:() ]+' -v c="$3" 'BEGIN { split(c, w, ",") } NR > 1 && $3 == w[1] && $4 == w[2] && $5 == w[3] { n++ } END { print n + 0 }'
}
# How many pixels of an area are text drawn in the colour R,G,B over the strip's ground 24,28,34
# (a label's edges are blends of the two): on the line from the ground to the colour, at least
# a third of the way.
tinted() {
    convert "$1" -crop "$2" +repage txt:- 2>/dev/null |
        awk -F'[,:() ]+' -v c="$3" 'BEGIN { split(c, w, ","); split("24,28,34", g, ",")
            for (i = 1; i <= 3; i++) { d[i] = w[i] - g[i]; dd += d[i] * d[i] } }
            NR > 1 { t = 0; for (i = 1; i <= 3; i++) { q[i] = $(i + 2) - g[i]; t += q[i] * d[i] } t /= dd
                r = 0; for (i = 1; i <= 3; i++) { e = q[i] - t * d[i]; r += e * e }
                if (t > 0.33 && r < 150) n++ } END { print n + 0 }'
}
# The traces' colours, lane by lane, and a trace's colour dim as a needle lane's companion (two
# fifths over the strip's ground 24,28,34).
trace_colours=("255,196,64" "96,200,255" "140,230,120" "255,120,160" "200,160,255" "255,255,255")
dim_colour() {
    awk -v c="$1" 'BEGIN { split(c, v, ","); split("24,28,34", g, ",")
        printf "%d,%d,%d", int((2 * v[1] + 3 * g[1] + 2) / 5), int((2 * v[2] + 3 * g[2] + 2) / 5), int((2 * v[3] + 3 * g[3] + 2) / 5) }'
}
# module | token | its slider's lane | the main needle's lane | frames before the step (past the ring) | delay
# (--trend 1: 30 samples across the strip, some 25 pixels an update)
trend_cases=(
  "VOK_QB7.rpm.3.gau|206|3|1|6|4"
  "VOK_QB7.rpm.4.gau|241|3|1|4|2"
)
part labels || trend_cases=()
for row in "${trend_cases[@]}"; do
    IFS='|' read -r module token slider_lane needle_lane frames delay <<<"$row"
    label="trend strip of $module"
    st=$WORK/trend.status
    if ! view_start "$st" "$MODULES/$module" --frames "$frames" --trend 1; then
        fail "$label: no window ($(cat "$WORK/view.err"))"
        continue
    fi
    view_wait "$st" "^state paused"
    view_wait "$st" "^updates $frames\$"
    read -r tx ty tw th lane_height plot_left samples value_width <<<"$(status_value "$st" trend)"
    import -window root -crop "${tw}x${th}+${tx}+${ty}" +repage trend_before.png 2>/dev/null
    # shellcheck disable=SC2046
    view_keys $(tabs_to_slider "$st" "$token") End
    view_wait "$st" "^variable $token 20480\$" 5 || fail "$label: the slider did not go to its end"
    for k in $(seq $((delay + 4))); do view_keys F7; done
    view_wait "$st" "^updates $((frames + delay + 4))\$" 10 || fail "$label: expected $((frames + delay + 4)) updates"
    view_wait "$st" "^state paused"
    sleep 0.3
    import -window root -crop "${tw}x${th}+${tx}+${ty}" +repage trend_after.png 2>/dev/null
    changed=$(compare -metric AE trend_before.png trend_after.png null: 2>&1)
    [ "$changed" != "0" ] || fail "$label: the strip's pixels did not change with the step"
    slider_at=$(high_column trend_after.png "$slider_lane" "$lane_height" "$plot_left")
    needle_at=$(high_column trend_after.png "$needle_lane" "$lane_height" "$plot_left")
    # delay updates, at (plot width / samples) pixels an update, within the pixel of rounding
    lag=$((needle_at - slider_at))
    want=$(awk -v d="$delay" -v w="$((tw - value_width))" -v l="$plot_left" -v s="$samples" 'BEGIN { printf "%d", d * (w - l) / s + 0.5 }')
    if [ "$slider_at" -lt 0 ] || [ "$needle_at" -lt 0 ] || [ $((lag - want)) -gt 1 ] || [ $((want - lag)) -gt 1 ]; then
        fail "$label: expected the needle's trace to rise $want pixels ($delay updates) after the slider's, saw the slider at $slider_at, the needle at $needle_at"
    fi
    # The labels: each lane's name and scale left of the plot, there and the same after the step;
    # the slider's newest value at the right edge changed with it; the time axis under the lanes
    # labelled.
    lanes=$((th / lane_height))
    axis_h=$((th - lanes * lane_height))
    for ((lane = 0; lane < lanes; lane++)); do
        area="${plot_left}x${lane_height}+0+$((lane * lane_height))"
        [ "$(inked trend_after.png "$area")" -gt 20 ] || fail "$label: no name or scale left of lane $lane's plot"
    done
    left="${plot_left}x$((lanes * lane_height))+0+0"
    convert trend_before.png -crop "$left" +repage labels_before.png
    convert trend_after.png -crop "$left" +repage labels_after.png
    [ "$(compare -metric AE labels_before.png labels_after.png null: 2>&1)" = 0 ] || fail "$label: the names and scales changed with a step"
    # The needle's lane reads in the token's units too: the token's range in its trace's colour
    # among the needle lane's labels, and the token's trace dim in the needle lane's plot, at its
    # top after the step.
    token_colour=${trace_colours[$((slider_lane % 6))]}
    needle_labels="${plot_left}x${lane_height}+0+$((needle_lane * lane_height))"
    [ "$(tinted trend_after.png "$needle_labels" "$token_colour")" -gt 10 ] ||
        fail "$label: no scale of token $token (colour $token_colour) among lane $needle_lane's labels"
    needle_top="$((tw - value_width - plot_left))x$((lane_height / 2 - 2))+${plot_left}+$((needle_lane * lane_height + 1))"
    [ "$(coloured trend_after.png "$needle_top" "$(dim_colour "$token_colour")")" -gt 5 ] ||
        fail "$label: no dim trace of token $token ($(dim_colour "$token_colour")) at the top of lane $needle_lane after the step"
    right="${value_width}x${lane_height}+$((tw - value_width))+$((slider_lane * lane_height))"
    convert trend_before.png -crop "$right" +repage value_before.png
    convert trend_after.png -crop "$right" +repage value_after.png
    [ "$(inked trend_after.png "$right")" -gt 10 ] || fail "$label: no newest value at the right edge of the slider's lane"
    [ "$(compare -metric AE value_before.png value_after.png null: 2>&1)" != 0 ] ||
        fail "$label: the slider's newest value at the right edge did not change with the step"
    { [ "$axis_h" -gt 0 ] && [ "$(inked trend_after.png "${tw}x${axis_h}+0+$((lanes * lane_height))")" -gt 20 ]; } ||
        fail "$label: no labels on the time axis under the lanes ($axis_h rows)"
    if [ "$token" = 206 ] && [ -n "$PREVIEW" ]; then
        eval "$(xdotool getwindowgeometry --shell "$VIEW_WINDOW")"
        import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$PREVIEW" 2>/dev/null
    fi
    view_close
done

# ---- 4. The slips ----------------------------------------------------------------------------------
if part slips; then
module=$MODULES/VOK_QB7.rpm.3.gau
for kind in module panel; do
st=$WORK/slips.status
view_input "$kind" "$module" || fail "slips ($kind): no panel file of it"
if view_start "$st" "$INPUT" --frames 1; then
    view_wait "$st" "^state paused"
    view_wait "$st" "^focus 206 slider\$" 10
    # A complaint about a bad entry goes when a good one follows.
    view_keys Tab a b c Return
    view_wait "$st" "^note 'abc' is not a number\$" 5 || fail "slips ($kind): expected the note 'abc' is not a number, saw '$(status_value "$st" note)'"
    view_keys End shift+Home 1 0 0 Return
    view_wait "$st" "^variable 206 100\$" 5 || fail "slips ($kind): 100 in the edit box did not set 206"
    grep -q "is not a number" "$st" && fail "slips ($kind): the complaint stayed after a good value: '$(status_value "$st" statusbar)'"
    # inf and -inf put the thumb at the ends.
    view_keys End shift+Home i n f Return
    view_wait "$st" "^slider 206 1000 " 5 || fail "slips ($kind): expected inf at the right end (1000), saw '$(status_value "$st" "slider 206")'"
    view_keys End shift+Home minus i n f Return
    view_wait "$st" "^slider 206 0 " 5 || fail "slips ($kind): expected -inf at the left end (0), saw '$(status_value "$st" "slider 206")'"
    # A click into an edit box selects its text: typing replaces the value.
    view_keys Tab Tab End shift+Home 1 2 Return
    view_wait "$st" "^variable 224 12\$" 5 || fail "slips ($kind): 12 in 224's edit box did not set it"
    read -r ex ey ew eh <<<"$(sed -n 's/^slider 224 [0-9]* edit //p' "$st")"
    view_keys Tab   # away from the box, then back by the mouse
    xdotool mousemove $((ex + ew / 2)) $((ey + eh / 2)) click 1
    sleep 0.3
    xdotool key 5 0 0 0 Return
    view_wait "$st" "^variable 224 5000\$" 5 || fail "slips ($kind): expected a click and 5000 to set 224 to 5000, saw '$(sed -n 's/^variable 224 //p' "$st")'"
    # The status bar names a recording once; a second recording gets a new name.
    if [ "$kind" = module ]; then
    rm -f VOK_QB7.rpm.3-session*.csv
    view_keys ctrl+r
    view_wait "$st" "^recording VOK_QB7.rpm.3-session.csv\$" 5 || fail "slips ($kind): expected recording to VOK_QB7.rpm.3-session.csv"
    times=$(status_value "$st" statusbar | grep -o recording | wc -l)
    [ "$times" = 1 ] || fail "slips ($kind): expected 'recording' once in the status bar, saw '$(status_value "$st" statusbar)'"
    view_keys ctrl+r
    view_wait "$st" "^recording -\$" 5
    view_keys ctrl+r
    view_wait "$st" "^recording VOK_QB7.rpm.3-session-2.csv\$" 5 ||
        fail "slips ($kind): expected the second recording in VOK_QB7.rpm.3-session-2.csv, saw '$(status_value "$st" recording)'"
    [ -s VOK_QB7.rpm.3-session.csv ] && [ -s VOK_QB7.rpm.3-session-2.csv ] || fail "slips ($kind): expected both recordings kept"
    fi
    # F1: the keys.
    view_keys F1
    found=""
    for look in $(seq 50); do
        found=$(xdotool search --name '^panelhost view keys$' 2>/dev/null | head -n 1)
        [ -n "$found" ] && break
        sleep 0.1
    done
    [ -n "$found" ] || fail "slips ($kind): F1 showed no window 'panelhost view keys'"
    # Return closes it. The window is on the screen a moment before Wine has made it the active
    # one, and a key that comes before then is not the box's: Return again while the box is
    # there (a bound, not a check of speed).
    for look in $(seq 20); do
        [ -n "$found" ] || break
        xdotool windowfocus "$found" key Return 2>/dev/null
        for wait in $(seq 10); do
            found=$(xdotool search --name '^panelhost view keys$' 2>/dev/null | head -n 1)
            [ -n "$found" ] || break
            sleep 0.1
        done
    done
    [ -z "$found" ] || fail "slips ($kind): Return did not close the window 'panelhost view keys'"
    view_close
    [ "$VIEW_RC" = "0" ] || fail "slips ($kind): expected exit code 0 on closing, saw $VIEW_RC ($(cat "$WORK/view.err"))"
else
    fail "slips ($kind): no window ($(cat "$WORK/view.err"))"
fi
done

# The title follows the module after F5 (the file replaced by another gauge).
cp "$MODULES/VOK_QB7.rpm.3.gau" live.gau
st=$WORK/title.status
if view_start "$st" "$WORK/live.gau" --frames 1; then
    view_wait "$st" "^state paused"
    cp "$MODULES/VOK_ZW3.fuel_press.gau" live.gau
    view_keys F5
    view_wait "$st" "^title panelhost view - VOK_ZW3.fuel_press \(live.gau\)\$" 10 ||
        fail "title: expected the fuel gauge's name after F5, saw '$(status_value "$st" title)'"
    shown=$(xdotool getwindowname "$VIEW_WINDOW" 2>/dev/null)
    [ "$shown" = "panelhost view - VOK_ZW3.fuel_press (live.gau)" ] || fail "title: the window's title is '$shown'"
    view_close
else
    fail "title: no window ($(cat "$WORK/view.err"))"
fi

# A fault names its update and the values just given; the line itself stays check's.
fixture=$FIXTURES/bad_callback_fault_high.gau
ph values "$fixture" --var 7=20480 >/dev/null 2>expected.err
for kind in module panel; do
st=$WORK/fault.status
view_input "$kind" "$fixture" || fail "fault ($kind): no panel file of it"
if view_start "$st" "$INPUT"; then
    view_wait "$st" "^updates [3-9]" || fail "fault ($kind): expected it to run before the key"
    view_keys End
    view_wait "$st" "^state stopped" || fail "fault ($kind): expected the window to stop"
    [ "$(status_value "$st" "message 1")" = "$(cat expected.err)" ] ||
        fail "fault ($kind): expected the line '$(cat expected.err)', saw '$(status_value "$st" "message 1")'"
    status_value "$st" "context 1" | grep -Eq '^at update [0-9]+, just after 7=20480$' ||
        fail "fault ($kind): expected 'at update N, just after 7=20480', saw '$(status_value "$st" "context 1")'"
    view_close
else
    fail "fault ($kind): no window ($(cat "$WORK/view.err"))"
fi

# Without a display: one line, exit 1 (the limit only catches a hang).
view_input "$kind" "$module" || fail "no display ($kind): no panel file of it"
env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$WINE_RUN" "$PANELHOST" view "$INPUT" >nodisplay.out 2>nodisplay.err
rc=$?
[ $rc = 1 ] || fail "no display ($kind): expected exit code 1, saw $rc"
[ "$(wc -l <nodisplay.err)" = 1 ] && grep -q '^panelhost: .*: no display for the window' nodisplay.err ||
    fail "no display ($kind): expected one line 'panelhost: ...: no display for the window ...', saw '$(cat nodisplay.err)'"
done

# A window DLL that cannot be loaded (turned off in Wine): one line naming it, exit 1, and no
# window (the limit only catches a hang).
for dll in comctl32 user32 gdi32; do
    WINE_RUN_DLL_OVERRIDES="$dll=d" timeout 60 "$WINE_RUN" "$PANELHOST" view "$module" >nodll.out 2>nodll.err
    rc=$?
    # GDI32 turned off takes USER32 with it.
    case $dll in comctl32) name=COMCTL32 ;; *) name=USER32 ;; esac
    [ $rc = 1 ] || fail "no $dll: expected exit code 1, saw $rc ($(cat nodll.err))"
    [ "$(wc -l <nodll.err)" = 1 ] && grep -q "^panelhost: .*: cannot open a window (cannot load $name.dll: .*)\$" nodll.err ||
        fail "no $dll: expected one line 'panelhost: ...: cannot open a window (cannot load $name.dll: ...)', saw '$(cat nodll.err)'"
done
fi

x_session_end "view keys"
