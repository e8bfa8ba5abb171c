#!/usr/bin/env bash
# Every shell example of the user's guide run against the build, as a reader would run it.
#
#   run_examples.sh plain|window|all SOURCE_DIR BUILD_DIR WORK VIEW_WINE_RUN FILE.md...
#
# plain runs the examples that need no window, window those that do, all both.
#
# Every fenced block of shell (info string "sh ...") is an example or a build command: "sh build"
# marks the build's own commands (make, ctest: the suite is what runs them), not run here; any
# other sh block is a failure (each shell block is marked one way or the other).
# An example is a fenced block whose info string is "sh example" (it shows as plain sh):
#
#   ```sh example
#   build/wine-run build/host/panelhost.exe render build/modules/VOK_QB7.rpm.3.gau --out rpm50.png
#   ```
#
# Each block runs in a scratch folder of its own that looks like the source tree (every entry of
# SOURCE_DIR linked, docs/ a copy so that an example may write there, build/ the build), one line
# at a time as `bash -e` runs them (a line ending in \ goes on). It fails on a non-zero exit and
# on a missing output: every --out and --animate the block names (a folder given with a trailing
# slash must hold files), and each name after "creates=" in the info string
# ("```sh example creates=cal/VOK_QB7.rpm.3_elem2_overlay.png"). A JSON document it writes
# with "--json ... > FILE.json" joins the suite's others for the schema check.
#
# A block marked "window" ("```sh example window") needs a display: it runs on a private X server
# (tests/view/xsession.sh) in the view's own Wine prefix (VIEW_WINE_RUN), and each `view` in it is
# opened, waited for (its window and its first updates) and closed with Ctrl+Q, which must end it
# with exit 0. Every failure is one line naming the file, the block's first line and what went
# wrong; the script exits 1 if any.
set -uo pipefail

MODE=$1
SOURCE_DIR=$2
BUILD_DIR=$3
WORK=$4
VIEW_WINE_RUN=$5
shift 5

failures=0
examples=0
fail() { echo "example $1: $2"; failures=$((failures + 1)); }

# The blocks of a file, each as "LINE<TAB>INFO" then its lines, then a line "\x1e" (record end).
blocks()
{
    awk '
        /^```sh build *$/ && !inside { skip = 1; inside = 1; next }
        /^```(sh|bash|shell|console)/ && !inside { inside = 1; info = substr($0, 4); printf "%d\t%s\n", NR, info; next }
        /^```/ && inside { if (!skip) printf "\x1e\n"; inside = 0; skip = 0; next }
        /^```/ { inside = 1; skip = 1; next }
        inside && !skip { print }
    ' "$1"
}

# A scratch folder that looks like the source tree.
scratch()
{
    local dir=$1 entry name
    rm -rf "$dir"
    mkdir -p "$dir"
    for entry in "$SOURCE_DIR"/* "$SOURCE_DIR"/.[!.]*; do
        [ -e "$entry" ] || continue
        name=$(basename "$entry")
        case "$name" in
            build | build-* | .git) ;;
            docs) cp -R "$entry" "$dir/docs" ;;
            *) ln -s "$entry" "$dir/$name" ;;
        esac
    done
    ln -s "$BUILD_DIR" "$dir/build"
}

# The files and folders a block's text names as outputs: what follows --out and --animate.
outputs_of()
{
    grep -oE -- '--(out|animate) +[^ ]+' <<<"$1" | awk '{ print $2 }'
}

# The JSON documents an example wrote ("panelhost.exe COMMAND ... --json ... > FILE.json"), kept
# with the suite's others for the schema check (GAUGE_JSON_DOCUMENTS, tests/docs/CMakeLists.txt).
keep_json_outputs()
{
    local text=$1 dir=$2 line file kept
    [ -n "${GAUGE_JSON_DOCUMENTS:-}" ] || return 0
    mkdir -p "$GAUGE_JSON_DOCUMENTS"
    while IFS= read -r line; do
        [[ $line =~ panelhost\.exe\ ([a-z]+)\ .*--json.*\>\ *([^ ]+\.json) ]] || continue
        file=${BASH_REMATCH[2]}
        [ -f "$dir/$file" ] || continue
        kept=$GAUGE_JSON_DOCUMENTS/example-$(basename "$dir")-$(basename "$file")
        cp "$dir/$file" "$kept"
        printf 'exit 0\n%s\n--json\n(an example: %s)\n' "${BASH_REMATCH[1]}" "$(basename "$dir")" >"${kept%.json}.txt"
    done <<<"$text"
}

x_ready=0
# The X server and the view's prefix, the first time a window block needs them.
x_ready()
{
    [ $x_ready -eq 1 ] && return 0
    PANELHOST=$BUILD_DIR/host/panelhost.exe
    WINE_RUN=$VIEW_WINE_RUN
    # shellcheck source=../view/xsession.sh
    source "$SOURCE_DIR/tests/view/xsession.sh"
    trap x_stop EXIT
    x_start
    x_ready=1
}

# One line of a window block: a view is opened and closed; anything else runs as it is.
run_window_line()
{
    local line=$1 rest
    if [[ $line =~ panelhost\.exe\ view\ (.*)$ ]]; then
        rest=${BASH_REMATCH[1]}
        local args
        eval "args=($rest)"
        if ! view_start "$PWD/view.status" "${args[@]}"; then
            echo "the window did not come up: $(head -c 400 "$WORK/view.err" 2>/dev/null)"
            return 1
        fi
        view_wait "$PWD/view.status" '^updates [1-9]' 60 || { view_close; echo "the view never updated"; return 1; }
        view_close
        [ "$VIEW_RC" = 0 ] || { echo "view ended with exit $VIEW_RC: $(head -c 400 "$WORK/view.err" 2>/dev/null)"; return 1; }
        return 0
    fi
    bash -e -c "$line"
}

run_block()
{
    local label=$1 info=$2 text=$3 dir=$4
    examples=$((examples + 1))
    scratch "$dir"
    if [[ $info != "sh example"* ]]; then
        fail "$label" "a shell block marked neither 'sh example' nor 'sh build' ($info)"
        return
    fi
    local window=0
    [[ " $info " == *" window "* ]] && window=1
    # A run of the window examples alone, or of the others alone (MODE window or plain).
    if { [ "$MODE" = window ] && [ $window -eq 0 ]; } || { [ "$MODE" = plain ] && [ $window -eq 1 ]; }; then
        examples=$((examples - 1))
        return
    fi
    local log="$dir.log" rc=0
    (
        cd "$dir" || exit 99
        if [ $window -eq 0 ]; then
            # The command that failed, named as the log's last line.
            bash -e -o pipefail -c "trap 'echo \"the command was: \$BASH_COMMAND\"' ERR
$text"
        else
            x_ready
            WORK=$dir.x
            mkdir -p "$WORK"
            # Lines joined where they end in a backslash, then run one by one.
            while IFS= read -r line; do
                [ -z "${line// /}" ] && continue
                run_window_line "$line" || exit 1
            done < <(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' <<<"$text")
        fi
    ) >"$log" 2>&1 || rc=$?
    if [ $rc -ne 0 ]; then
        fail "$label" "exit $rc: $(tail -n 2 "$log" | tr '\n' ' ' | head -c 800)"
        return
    fi
    keep_json_outputs "$text" "$dir"
    local out
    while IFS= read -r out; do
        [ -z "$out" ] && continue
        if [[ $out == */ ]]; then
            [ -d "$dir/$out" ] && [ -n "$(ls -A "$dir/$out" 2>/dev/null)" ] || fail "$label" "no files in $out"
        else
            [ -e "$dir/$out" ] || fail "$label" "no $out"
        fi
    done < <(outputs_of "$text"; grep -oE 'creates=[^ ]+' <<<"$info" | sed 's/^creates=//' | tr ',' '\n')
}

for file in "$@"; do
    relative=${file#"$SOURCE_DIR"/}
    line="" info="" text="" n=0
    while IFS= read -r row; do
        if [ -z "$line" ]; then
            line=${row%%$'\t'*}
            info=${row#*$'\t'}
            text=""
            continue
        fi
        if [ "$row" = $'\x1e' ]; then
            n=$((n + 1))
            first=$(head -n 1 <<<"$text")
            run_block "$relative:$line (${first:0:70})" "$info" "$text" "$WORK/$(basename "$relative" .md)-$n"
            line=""
            continue
        fi
        text+="$row"$'\n'
    done < <(blocks "$file")
done
if [ $x_ready -eq 1 ]; then
    x_stop
    trap - EXIT
fi

if [ $examples -eq 0 ]; then
    echo "run_examples: no examples in $*"
    exit 1
fi
if [ $failures -ne 0 ]; then
    echo "run_examples: $failures failures in $examples examples"
    exit 1
fi
echo "run_examples: all $examples examples ran and made what they name"
