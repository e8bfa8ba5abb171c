#!/bin/bash
# Ctrl+C typed into a terminal (a pseudo-terminal: under Wine it becomes the console's control
# event) ends every command as a failure: one line "panelhost: interrupted", exit code 130, no
# panelhost of the run left, no unfinished output (no temporary file; a folder the run made is
# gone, one that was there keeps its whole frames only). The rows: a long sweep into a new folder
# and into one that exists, a long values, a bench, a check of a module that hangs (alone, and
# first of two: a panelhost per module, each with its child), a view window (on the test's own
# X server).
#
#   interrupt_test.sh PANELHOST WINE_RUN MODULES FIXTURES WORK
#
# Each row runs in a folder of its own, whose path marks the row's processes (it is in each one's
# command line). Ctrl+C is typed once the run is where it should be interrupted (its frames being
# written, its values printed, its module mapped); the waits are for those events and for the
# processes' end, bounded only against a run that never gets there.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
x_arguments "$@"
x_session

# What the terminal showed, as text: the console's cursor moves between words are spaces, its
# other escape sequences, the carriage returns and the terminal's own echo of Ctrl+C go.
terminal_text()
{
    sed -e 's/\x1b\[K\x1b\[1C/ /g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\r//g' -e 's/\^C//g' "$1"
}

# label | panelhost's arguments ({D}: the row's folder) | ready when: frame FILE, text REGEX (a
# line of the terminal) or maps MODULE | the folder that must be gone after, or - | the folder that must
# hold no temporary file, or -
rows=(
  "sweep into a new folder|sweep {D}/fixture_gauge.gau --var 7=0:100:100000 --out {D}/frames|frame {D}/frames/frame_0003.png|{D}/frames|{D}"
  "sweep into a folder that exists|sweep {D}/fixture_gauge.gau --var 7=0:100:100000 --out {D}/kept/|frame {D}/kept/frame_0003.png|-|{D}/kept"
  "values of a long run|values {D}/fixture_gauge.gau --updates 100000000|text ^[0-9]{4}|-|-"
  "bench|bench {D}/fixture_gauge.gau --calls 100000000|maps fixture_gauge.gau|-|-"
  "check of a module that hangs|check --timeout 3600 {D}/bad_callback_hang.gau|maps bad_callback_hang.gau|-|-"
  "check of two modules, the first hangs|check --timeout 3600 {D}/bad_callback_hang.gau {D}/fixture_gauge.gau|maps bad_callback_hang.gau|-|-"
  "view window|view {D}/fixture_gauge.gau|maps fixture_gauge.gau|-|-"
)
n=0
for row in "${rows[@]}"; do
    IFS='|' read -r label arguments ready gone clean <<<"$row"
    n=$((n + 1))
    dir=$WORK/run$n
    mkdir -p "$dir/kept"
    cp "$FIXTURES/bad_callback_hang.gau" "$FIXTURES/fixture_gauge.gau" "$dir/"
    # shellcheck disable=SC2086
    python3 "$here/pty_run.py" "$dir/terminal" 300 "$WINE_RUN" "$PANELHOST" ${arguments//\{D\}/$dir} &
    top=$!
    kind=${ready%% *}
    what=${ready#* }
    what=${what//\{D\}/$dir}
    reached=""
    limit=$((SECONDS + 120))
    while [ $SECONDS -lt $limit ] && kill -0 "$top" 2>/dev/null; do
        case $kind in
            frame) [ -f "$what" ] && reached=1 ;;
            text) terminal_text "$dir/terminal" | grep -qE -- "$what" && reached=1 ;;
            maps) maps_module "$dir/$what" $(marked "$dir/") && reached=1 ;;
        esac
        [ -n "$reached" ] && break
        nap 0.1
    done
    if [ -z "$reached" ]; then
        fail "$label: the run never got to be interrupted ($(terminal_text "$dir/terminal" | tail -n 3))"
        kill -9 "$top" 2>/dev/null
        wait "$top" 2>/dev/null
        continue
    fi
    kill -USR1 "$top"
    wait "$top"
    code=$?
    text=$(terminal_text "$dir/terminal")
    [ "$code" -eq 130 ] || fail "$label: expected exit code 130, saw $code ($(tail -n 3 <<<"$text"))"
    last=$(grep -v '^[[:space:]]*$' <<<"$text" | tail -n 1)
    [ "$last" = "panelhost: interrupted" ] || fail "$label: expected the last line 'panelhost: interrupted', saw '$last'"
    lines=$(grep -c '^panelhost: ' <<<"$text")
    [ "$lines" -eq 1 ] || fail "$label: expected one 'panelhost: ' line, saw $lines: $(grep '^panelhost: ' <<<"$text")"
    left=()
    limit=$((SECONDS + 120))
    while [ $SECONDS -lt $limit ]; do
        mapfile -t left < <(marked "$dir/")
        [ ${#left[@]} -eq 0 ] && break
        nap 0.1
    done
    if [ ${#left[@]} -ne 0 ]; then
        fail "$label: after the interrupt, still running: $(for p in "${left[@]}"; do { tr '\0' ' ' <"/proc/$p/cmdline"; } 2>/dev/null; echo; done)"
        kill -9 "${left[@]}" 2>/dev/null
    fi
    gone=${gone//\{D\}/$dir}
    clean=${clean//\{D\}/$dir}
    [ "$gone" = - ] || [ ! -e "$gone" ] || fail "$label: the folder the run made is still there: $gone ($(ls "$gone" | wc -l) files)"
    if [ "$clean" != - ]; then
        temporaries=$(find "$clean" -name '*.tmp' | head -n 3)
        [ -z "$temporaries" ] || fail "$label: unfinished files left: $temporaries"
    fi
done

x_session_end "interrupt"
