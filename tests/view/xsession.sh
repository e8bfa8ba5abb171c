# Sourced by the view tests and the view benchmark: a private X server (Xvfb) and a person's
# hands on `panelhost view` (xdotool), its screen read with ImageMagick's `import`.
#
#   x_server_start                start Xvfb on a free display (XVFB_PID); DISPLAY is set. It
#                                 ends with the shell that started it, however that ends; so
#                                 does its stand-in window manager (wm_state.py)
#   x_start                       x_server_start; x_stop ends it.
#                                 WINE_RUN's prefix is the view's own: its wineserver and Wine
#                                 desktop are started afresh on this display and ended with it
#   view_start STATUS ARGS...     start `panelhost view ARGS... --status STATUS` in the
#                                 background; waits (at most 60 s) for its window (VIEW_WINDOW)
#                                 and status file; a view that does not come up is ended
#   view_wait STATUS PATTERN [S]  wait (at most S seconds, default 30) until a line of the status
#                                 file matches the extended regular expression PATTERN
#   view_keys KEY...              focus the window and press the keys, one after another
#   view_close                    Ctrl+Q, then wait: VIEW_RC is the exit code
#   status_value STATUS KEY       the rest of the status file's first line "KEY ..."
#   tabs_to_slider STATUS TOKEN   the Tab presses from the focused slider to TOKEN's slider
#   x_arguments "$@"              the tests' arguments: PANELHOST WINE_RUN MODULES FIXTURES WORK
#                                 [PREVIEW|- [PART]]; part NAME says whether PART (NAME or
#                                 NAME:...) is to run
#   x_session TOOL...             what every view test does first: the tools checked, WORK made
#                                 afresh and entered, the session put on the test's CPU, the X
#                                 server started (x_stop on exit),
#                                 fail MESSAGE (counted in failures) and ph ARGS (panelhost);
#                                 ph_view_refused ARGS: a view meant to refuse, time-limited
#   x_session_end NAME            the failures counted, or "NAME: all cases passed"; exits
#   screen_area_diff X Y W H REFERENCE SHOT [same|differs]
#                                 the pixels of that screen area (saved to SHOT) that differ from
#                                 the image REFERENCE, after a few looks until it is the same
#                                 ("0"), or with differs until it is not
#   input_options KIND OPTION...  those options as KIND's input takes them (words on stdout)
#   view_input KIND MODULE [OPTION...]
#                                 one gauge as the input of the tests that hold for a module and
#                                 for a panel alike: KIND "module" gives INPUT=MODULE and
#                                 INPUT_OPTIONS (an array) the options; KIND "panel" gives INPUT
#                                 a panel file of that one gauge (in WORK), at the width those
#                                 options draw it, and the options but those the panel file
#                                 settles (--scale, --width, --panel)
# Needs PANELHOST (the .exe), WINE_RUN (build/wine-run) and WORK (a scratch directory).
# The waits are bounds against a window that never answers, not checks of speed: each returns as
# soon as what it waits for is there, and a loaded machine stays well inside them.

XSESSION_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The waits below look many times a second for as long as a test runs: a pause is a read with a
# time limit on a pipe that nobody writes to, and a look at the status file is bash's own, so
# that neither starts a process (a `sleep` and a `grep` at every look were hundreds of processes
# a test). A read that ends other than by its time limit (no such pipe) pauses with `sleep`.
exec {NAP_FD}<> <(:)
nap() { read -r -t "$1" -u "$NAP_FD" _; [ $? -gt 128 ] || sleep "$1"; }
# Whether a line of FILE matches the extended regular expression PATTERN (as grep -Eq).
file_has_line() {
    local line
    [ -f "$1" ] || return 1
    while IFS= read -r line || [ -n "$line" ]; do
        [[ $line =~ $2 ]] && return 0
    done 2>/dev/null <"$1"
    return 1
}

# Xvfb alone: DISPLAY is set and XVFB_PID is its process. It ends when the shell that started it
# ends, however that ends (a kill -9 of a test's script too: the kernel sends it SIGTERM), so no
# X server of a test outlives the test.
x_server_start()
{
    local fd_file="$WORK/xvfb.display"
    rm -f "$fd_file"
    setpriv --pdeathsig TERM Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$fd_file" >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    local i
    for ((i = 0; i < 600; i++)); do
        [ -s "$fd_file" ] && break
        nap 0.1
    done
    if [ ! -s "$fd_file" ]; then
        echo "FAIL: Xvfb did not start: $(cat "$WORK/xvfb.log")"
        exit 1
    fi
    export DISPLAY=":$(tr -d '\n' <"$fd_file")"
    # No window manager: Wine, hiding a window, would wait 2 s for one at every window closed.
    # wm_state.py keeps the one property Wine waits for, and is watching once it says "ready".
    local ready="$WORK/wm_state.out"
    rm -f "$ready"
    setpriv --pdeathsig TERM python3 "$XSESSION_DIR/wm_state.py" >"$ready" 2>"$WORK/wm_state.err" &
    WM_STATE_PID=$!
    for ((i = 0; i < 300; i++)); do
        file_has_line "$ready" '^ready$' && return 0
        kill -0 "$WM_STATE_PID" 2>/dev/null || break
        nap 0.1
    done
    echo "FAIL: wm_state.py did not start: $(cat "$WORK/wm_state.err")"
    exit 1
}

x_start()
{
    x_server_start
    "$WINE_RUN" --stop-server >/dev/null 2>&1
    # A fresh build has no prefix yet: making it (wineboot) can take a minute on a loaded
    # machine, which must not count against the first window's wait.
    "$WINE_RUN" --start-server >/dev/null 2>&1
}

x_stop()
{
    "$WINE_RUN" --stop-server >/dev/null 2>&1
    [ -n "${VIEW_PID:-}" ] && kill "$VIEW_PID" 2>/dev/null
    [ -n "${WM_STATE_PID:-}" ] && kill "$WM_STATE_PID" 2>/dev/null
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    wait 2>/dev/null
}

view_start()
{
    local status=$1
    shift
    rm -f "$status" "$WORK/view.out" "$WORK/view.err"
    "$WINE_RUN" "$PANELHOST" view "$@" --status "$status" >"$WORK/view.out" 2>"$WORK/view.err" &
    VIEW_PID=$!
    VIEW_WINDOW=""
    local i
    for ((i = 0; i < 1800; i++)); do
        if [ -s "$status" ]; then
            VIEW_WINDOW=$(xdotool search --name '^panelhost view - ' 2>/dev/null | head -n 1)
            [ -n "$VIEW_WINDOW" ] && return 0
        fi
        kill -0 "$VIEW_PID" 2>/dev/null || return 1
        nap 0.1
    done
    # A window that comes up later must not take the keys meant for the next one.
    kill "$VIEW_PID" 2>/dev/null
    wait "$VIEW_PID" 2>/dev/null
    VIEW_PID=""
    return 1
}

view_wait()
{
    local status=$1 pattern=$2 seconds=${3:-120} i
    for ((i = 0; i < seconds * 20; i++)); do
        file_has_line "$status" "$pattern" && return 0
        nap 0.05
    done
    return 1
}

view_keys()
{
    xdotool windowfocus "$VIEW_WINDOW" 2>/dev/null
    nap 0.1
    local k
    for k in "$@"; do
        xdotool key "$k"
        nap 0.05
    done
}

view_close()
{
    view_keys ctrl+q
    local i
    for ((i = 0; i < 1200; i++)); do
        kill -0 "$VIEW_PID" 2>/dev/null || break
        nap 0.1
    done
    if kill -0 "$VIEW_PID" 2>/dev/null; then
        kill "$VIEW_PID" 2>/dev/null
        VIEW_RC=timeout
    else
        wait "$VIEW_PID"
        VIEW_RC=$?
    fi
    VIEW_PID=""
}

status_value() { sed -n "s/^$2 //p" "$1" | head -n 1; }

# Tab stops run slider, edit box, slider, edit box ... in token order, round: from the slider
# that has the focus (the first that moves a needle) to the slider of a token.
tabs_to_slider()
{
    local status=$1 token=$2 n=0 at=0 focus count=0 t k
    focus=$(sed -n 's/^focus \([-0-9]*\) slider$/\1/p' "$status")
    for t in $(sed -n 's/^variable \([-0-9]*\) .*/\1/p' "$status"); do
        [ "$t" = "$token" ] && n=$count
        [ "$t" = "$focus" ] && at=$count
        count=$((count + 1))
    done
    for k in $(seq $(( (2 * (n - at) + 2 * count) % (2 * count) ))); do echo Tab; done
}

x_arguments()
{
    PANELHOST=$1
    WINE_RUN=$2
    MODULES=$3
    FIXTURES=$4
    WORK=$5
    PREVIEW=${6:-}
    [ "$PREVIEW" = - ] && PREVIEW=""
    PART=${7:-all}
}

part() { [ "$PART" = all ] || [ "${PART%%:*}" = "$1" ]; }

x_session()
{
    local tool
    for tool in Xvfb xdotool import compare setpriv python3 "$@"; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/bootstrap installs it)"; exit 1; }
    done
    rm -rf "$WORK"
    mkdir -p "$WORK"
    cd "$WORK" || exit 1
    # Under `make check` the whole session (X server, Wine and the tools) runs on the test's CPU,
    # beside its wineserver (WINE_RUN says which; without CTest's lanes this does nothing).
    "$WINE_RUN" --pin $$
    trap x_stop EXIT
    x_start
    failures=0
}

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ph() { "$WINE_RUN" "$PANELHOST" "$@"; }
# panelhost view where it is meant to refuse before a window opens: a window that opens after all
# is ended after 300 s (exit 124 and a failed row), a bound against a hang, not a check of speed.
ph_view_refused() { timeout -k 10 300 "$WINE_RUN" "$PANELHOST" view "$@"; }

x_session_end()
{
    if [ "$failures" -ne 0 ]; then
        echo "$failures failure(s)"
        exit 1
    fi
    echo "$1: all cases passed"
    exit 0
}

# The window's drawing reaches the screen a moment after the frame: a few looks.
screen_area_diff()
{
    local x=$1 y=$2 w=$3 h=$4 reference=$5 shot=$6 awaited=${7:-same} d=unknown look
    for look in 1 2 3 4 5 6 7 8 9 10; do
        import -window root -crop "${w}x${h}+${x}+${y}" +repage "$shot" 2>/dev/null
        d=$(compare -metric AE "$shot" "$reference" null: 2>&1)
        [ "$awaited" = same ] && [ "$d" = "0" ] && break
        [ "$awaited" = differs ] && [ "$d" != "0" ] && [ "$d" != "unknown" ] && break
        nap 0.2
    done
    echo "$d"
}

# A panel file's gauge takes its ground and size from the file: the options that say them are
# not a panel's.
# The panelhost processes (Wine names them so) whose command line holds `marker` (a path): a
# row of a process test runs in a folder of its own, whose path is in each of its processes'.
marked()
{
    local p
    for p in $(grep -laF -- "$1" /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3); do
        [ "$(cat "/proc/$p/comm" 2>/dev/null)" = panelhost.exe ] && echo "$p"
    done
}

# True if one of the processes given has the file `module` mapped.
maps_module()
{
    local module=$1 p
    shift
    for p in "$@"; do
        grep -qF -- "$module" "/proc/$p/maps" 2>/dev/null && return 0
    done
    return 1
}

panel_settles() { case $1 in --scale | --width | --panel) return 0 ;; esac; return 1; }
# The options of KIND's input (view_input): for a panel, all but those the panel file settles.
input_options()
{
    local kind=$1 out=()
    shift
    while [ $# -gt 0 ]; do
        if [ "$kind" = panel ] && panel_settles "$1"; then
            shift 2
        else
            out+=("$1")
            shift
        fi
    done
    echo "${out[*]}"
}

view_input()
{
    local kind=$1 module=$2
    shift 2
    INPUT=$module
    INPUT_OPTIONS=("$@")
    [ "$kind" = panel ] || return 0
    local draw=() rest=() w h
    while [ $# -gt 0 ]; do
        if panel_settles "$1"; then
            draw+=("$1" "$2")
            shift 2
        else
            rest+=("$1")
            shift
        fi
    done
    # The gauge's size as these options draw it, then a ground 12 pixels wider on each side.
    if "$WINE_RUN" "$PANELHOST" render "$module" "${draw[@]}" --out "$WORK/input_probe.png" >/dev/null 2>&1; then
        read -r w h <<<"$(identify -format '%w %h' "$WORK/input_probe.png")"
    else
        # A module that speaks for its engine (tests/fixtures/hostile) is refused by render as by
        # the window: drawn at no other size, it is its dial's (the first bitmap's) size.
        [ ${#draw[@]} -eq 0 ] || return 1
        local doc
        doc=$("$WINE_RUN" "$PANELHOST" check --json "$module" 2>/dev/null) || return 1
        [[ $doc =~ \"bitmaps\":\[\{\"resource\":[0-9]+,\"width\":([0-9]+),\"height\":([0-9]+) ]] || return 1
        w=${BASH_REMATCH[1]}
        h=${BASH_REMATCH[2]}
    fi
    INPUT=$WORK/one_$(basename "$module" .gau).json
    printf '{"format": "panelhost-panel", "version": 1, "size": [%d, %d], "background": "#2A3038",\n "gauges": [{"module": "%s", "position": [12, 12], "width": %d}]}\n' \
        $((w + 24)) $((h + 24)) "$module" "$w" >"$INPUT"
    INPUT_OPTIONS=("${rest[@]}")
}
