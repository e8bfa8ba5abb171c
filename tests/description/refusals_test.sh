#!/bin/bash
# Gauge descriptions the description tool refuses: each case is the example description with one
# edit (a sed expression), and the one line the tool must print, FILE:LINE: what is wrong, with
# exit code 1; an output folder that is not there is one line too. A last case checks that the example itself is taken (exit 0, nothing on stderr),
# and that a second run writes the same bytes (the build is reproducible).
#
#   refusals_test.sh RUNNER TOOL FONTS EXAMPLE WORK
set -u
runner=$1 tool=$2 fonts=$3 example=$4 work=$5
rm -rf "$work" && mkdir -p "$work/out" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# label|sed expression|expected line (F is the case's file)
cases=(
  "arc past a full turn|s/\"end_angle\": 135/\"end_angle\": 240/|F:10: the arc from -135 to 240 turns 375 degrees, a full turn or more: a needle could not tell its ends apart"
  "a full turn exactly|s/\"end_angle\": 135/\"end_angle\": 225/|F:10: the arc from -135 to 225 turns 360 degrees, a full turn or more: a needle could not tell its ends apart"
  "arc running backwards|s/\"end_angle\": 135/\"end_angle\": -200/|F:10: the arc runs clockwise from start_angle -135 to end_angle -200: end_angle must be the larger"
  "major step that does not divide the range|s/\"major_step\": 20/\"major_step\": 30/|F:13: the major_step 30 does not divide the range 40 to 140"
  "minor step that does not divide the major step|s/\"minor_step\": 5/\"minor_step\": 3/|F:14: the minor_step 3 does not divide the major_step 20"
  "numeral step not a whole number of major steps|s/\"numeral_size\": 16,/\"numeral_size\": 16, \"numeral_step\": 30,/|F:21: the numeral_step 30 is not a whole number of major steps (20)"
  "numeral off the dial|s/\"numeral_radius\": 68/\"numeral_radius\": 104/|F:20: numeral 40 at [33, 186, 59, 201] lies off the dial's face (radius 111.5 about [120, 120]): bring numeral_radius in or numeral_size down"
  "label line off the dial|s/\"label_y\": 148/\"label_y\": 215/|F:22: label line 2 at [112, 235, 129, 247] lies off the dial's face (radius 111.5): move label_y or make label_size smaller"
  "wrong format|s/\"gauge-description\"/\"panelhost-panel\"/|F:2: \"format\" is 'panelhost-panel', not 'gauge-description'"
  "later version|s/\"version\": 1/\"version\": 2/|F:3: version 2 of the gauge description; this tool reads version 1"
  "missing key|/\"help_id\"/d|F:1: the description has no \"help_id\""
  "unknown key|s/\"tail\": 20/\"tale\": 20/|F:37: unknown key 'tale' in needle 1 (known: shape, length, width, colour, drive, tail, pivot, scale)"
  "bad colour|s/\"marks\": \"#EEEDE6\"/\"marks\": \"#EEEDE\"/|F:27: bad marks colour '#EEEDE' (expected '#RRGGBB')"
  "size beyond the largest|s/\"size\": 240/\"size\": 4096/|F:6: the size 4096 is not a whole number from 64 to 1024"
  "mark radius beyond the face|s/\"mark_radius\": 104/\"mark_radius\": 115/|F:15: the mark_radius 115 is not from 8 to 111.5"
  "unknown needle shape|s/\"pointer\"/\"arrow\"/|F:35: needle 1's shape 'arrow' is none of pointer, bar"
  "pivot off the dial|s/\"tail\": 20,/\"tail\": 20, \"pivot\": [240, 12],/|F:37: needle 1's pivot [240, 12] is not a pixel of the 240 x 240 dial"
  "needle scale end on no major mark|s/\"tail\": 20,/\"tail\": 20, \"scale\": [45, 140],/|F:37: needle 1's scale end 45 is on no major mark of the dial (40 to 140 every 20)"
  "needle value off its scale|s/\"values\": \[40, 140\]/\"values\": [40, 150]/|F:40: needle 1's value 150 lies off its scale, 40 to 140"
  "both a map and a callback|s/\"values\": \[40, 140\]/\"values\": [40, 140], \"callback\": \"oil\"/|F:40: needle 1's drive has either \"values\" (a linear map) or \"callback\", not both"
  "callback that is no C++ name|s/\"values\": \[40, 140\]/\"callback\": \"oil-temp\"/|F:40: needle 1's callback 'oil-temp' is not a C++ name"
  "token range that does not rise|s/\[640, 2240\]/[2240, 640]/|F:40: needle 1's token range [2240, 640] does not rise"
  "label beyond Latin-1|s/\"OIL\"/\"OIL \\\\u2192\"/|F:22: a label line has a character beyond Latin-1 (U+00FF), which the dial's font table does not hold"
  "no needles|/\"needles\"/,/^  \]/c\\  \"needles\": []|F:33: a gauge has 1 to 8 needles, not 0"
  "trailing comma|s/\"bezel\": \"#7A7E88\"/\"bezel\": \"#7A7E88\",/|F:31: expected a key in quotes, found '}'"
)

k=0
for row in "${cases[@]}"; do
  IFS='|' read -r label edit expected <<<"$row"
  k=$((k + 1))
  file=$work/case_$k.json
  sed -e "$edit" "$example" >"$file" || { fail "$label: sed failed"; continue; }
  if cmp -s "$file" "$example"; then fail "$label: the edit changed nothing"; continue; fi
  err=$("$runner" "$tool" "$file" --fonts "$fonts" --out "$work/out" 2>&1 >/dev/null)
  rc=$?
  err=${err//$'\r'/}
  expected=${expected/#F/$file}
  [ "$rc" = 1 ] || fail "$label: exit $rc, expected 1 (stderr: $err)"
  [ "$err" = "$expected" ] || fail "$label: expected '$expected', saw '$err'"
done

err=$("$runner" "$tool" "$example" --fonts "$fonts" --out "$work/out" 2>&1 >/dev/null)
rc=$?
err=${err//$'\r'/}
[ "$rc" = 0 ] && [ -z "$err" ] || fail "the example: exit $rc, stderr '$err', expected 0 and nothing"
# An output folder that is not there: one line naming the file that could not be written.
err=$("$runner" "$tool" "$example" --fonts "$fonts" --out "$work/none" 2>&1 >/dev/null)
rc=$?
err=${err//$'\r'/}
expected="$work/none/dial.bmp: cannot open for writing"
[ "$rc" = 1 ] && [ "$err" = "$expected" ] || fail "no output folder: exit $rc, expected 1; expected '$expected', saw '$err'"
k=$((k + 1))

mkdir -p "$work/again"
"$runner" "$tool" "$example" --fonts "$fonts" --out "$work/again" 2>/dev/null
for f in dial.bmp needle_1.bmp gauge_records.cpp gauge_identity.h; do
  [ -s "$work/out/$f" ] || fail "the example: $f not written"
  cmp -s "$work/out/$f" "$work/again/$f" || fail "the example: $f differs between two runs"
done

echo "$((k + 1 - failures)) passed, $failures failed"
[ "$failures" = 0 ]
