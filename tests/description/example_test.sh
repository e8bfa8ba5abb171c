#!/bin/bash
# The example gauge as a gauge developer makes it: the example description copied into a
# scratch copy of the tree's gauges/, that tree built by the tree's own build (a build tree of
# its own, the example's module target alone), then the module loaded through the Windows loader
# by panelhost:
#   - check: OK, no warning;
#   - calibrate --strict: every scale point on its own mark (one "ok" per major mark, 40 to 140),
#     and the calibration overlay written;
#   - values at the token's ends and middle, and beyond its ends (clamped): the needle values
#     the description gives;
#   - its previews: the build declares them (target preview_NAME), the description tool drew the
#     dial and needle pictures, and panelhost draws the preview frames.
# Beside it, a gauge whose first needle is driven by a callback in its folder's own C++, and a
# second, a bar over part of the dial, by a linear map (callback/): built in the same tree,
# checked, calibrated strictly, and its needle values those of the callback and of the map.
#
#   example_test.sh SOURCE_DIR TOOLCHAIN WINE_PREFIX RUNNER PANELHOST WORK
set -u
source_dir=$1 toolchain=$2 wine_prefix=$3 runner=$4 panelhost=$5 work=$6
module_name=VOK_OT1.oil_temp
token=3107
failures=0 passes=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { passes=$((passes + 1)); }
ph() { "$runner" "$panelhost" "$@"; }

rm -rf "$work" && mkdir -p "$work/gauges" || exit 1
cp -r "$source_dir"/gauges/. "$work/gauges/" && cp -r "$source_dir/docs/examples/oil_temp" "$work/gauges/" || exit 1
cp -r "$source_dir/tests/description/callback" "$work/gauges/oil_temp_direct" || exit 1
callback_name=VOK_OT1.oil_temp_direct
cmake -DSOURCE_DIR="$source_dir" -DTOOLCHAIN="$toolchain" -DTARGETS=$module_name,$callback_name -DBUILD_DIR="$work/build" \
  -DWINE_PREFIX="$wine_prefix" -DGAUGE_DIR="$work/gauges" -P "$source_dir/tests/compilers/build_modules.cmake" || {
  echo "FAIL: building the example in a scratch copy of gauges/"; exit 1; }
module=$work/build/modules/$module_name.gau
[ -f "$module" ] || { echo "FAIL: no $module after the build"; exit 1; }

out=$(ph check "$module" 2>&1); rc=$?
out=${out//$'\r'/}
if [ "$rc" = 0 ] && [ "$(tail -n 1 <<<"$out")" = "$module_name: OK" ] && ! grep -qi warning <<<"$out"; then pass
else fail "check: exit $rc, expected 0, the last line '$module_name: OK' and no warning; saw:"$'\n'"$out"; fi

mkdir -p "$work/calibration"
out=$(ph calibrate "$module" --strict --out "$work/calibration" 2>&1); rc=$?
out=${out//$'\r'/}
[ "$rc" = 0 ] && pass || fail "calibrate --strict: exit $rc, expected 0; saw:"$'\n'"$out"
for value in 40 60 80 100 120 140; do
  if grep -qE "^elem1 #[0-9]+ value $value: .*: ok$" <<<"$out"; then pass
  else fail "calibrate: the point of value $value is not reported on its mark; saw:"$'\n'"$out"; fi
done
[ -s "$work/calibration/${module_name}_elem1_overlay.png" ] && pass || fail "calibrate wrote no overlay"

# token value | needle value | label
cases=(
  "640|40|the token's low end"
  "1440|90|the token's middle"
  "2240|140|the token's high end"
  "1040|65|a quarter of the way"
  "0|40|below the range (clamped)"
  "99999|140|above the range (clamped)"
  "nan|40|not a number (the low end)"
)
for row in "${cases[@]}"; do
  IFS='|' read -r x expected label <<<"$row"
  out=$(ph values "$module" --var $token=$x 2>&1); rc=$?
  out=${out//$'\r'/}
  seen=$(tail -n 1 <<<"$out" | cut -f2)
  if [ "$rc" = 0 ] && [ "$seen" = "$expected" ]; then pass
  else fail "values at $label ($token=$x): expected $expected, saw '$seen' (exit $rc)"; fi
done

# The previews' rules, as the Makefile generator writes them into the target's makefile (as
# tests/build/one_rule_per_file.cmake reads them): the frames at the token's ends and middle, the
# sheet, the calibration.
rules=$work/build/CMakeFiles/preview_$module_name.dir/build.make
for file in low.png mid.png high.png sheet.png elem1_overlay.png; do
  if grep -q "^preview/${module_name}_$file:" "$rules" 2>/dev/null; then pass
  else fail "the scratch build has no rule for preview/${module_name}_$file in target preview_$module_name"; fi
done
for picture in dial_low dial_mid dial_high needle_1; do
  [ -s "$work/build/gauge-oil_temp/generated/png/$picture.png" ] && pass || fail "the description tool drew no $picture.png"
done
for frame in 640 1440 2240; do
  ph render "$module" --var $token=$frame --out "$work/frame_$frame.png" >/dev/null 2>&1 && [ -s "$work/frame_$frame.png" ] && pass ||
    fail "render at $token=$frame drew no preview"
done

callback_module=$work/build/modules/$callback_name.gau
out=$(ph check "$callback_module" 2>&1); rc=$?
out=${out//$'\r'/}
if [ "$rc" = 0 ] && [ "$(tail -n 1 <<<"$out")" = "$callback_name: OK" ] && ! grep -qi warning <<<"$out"; then pass
else fail "check of the callback gauge: exit $rc; saw:"$'\n'"$out"; fi
out=$(ph calibrate "$callback_module" --strict --out "$work/calibration" 2>&1); rc=$?
out=${out//$'\r'/}
points=$(grep -cE "^elem[12] #[0-9]+ value [0-9]+: .*: ok$" <<<"$out")
# elem1 on every major mark (6), elem2 on those of its part of the dial, 60 to 120 (4).
if [ "$rc" = 0 ] && [ "$points" = 10 ]; then pass
else fail "calibrate --strict of the callback gauge: exit $rc, $points points on their marks, expected 0 and 10; saw:"$'\n'"$out"; fi
# token 3108 value | token 3109 value | needle 1 | needle 2 | label
cases=("0|0|40|60|both below their ranges" "75.5|50|75.5|90|on the scale, the map's middle" "130|100|140|120|past the callback's limit, the map's top"
       "nan|250|40|120|not a number, above the map's range")
for row in "${cases[@]}"; do
  IFS='|' read -r x y expected1 expected2 label <<<"$row"
  out=$(ph values "$callback_module" --var 3108=$x --var 3109=$y 2>&1); rc=$?
  out=${out//$'\r'/}
  seen=$(tail -n 1 <<<"$out" | cut -f2,3)
  if [ "$rc" = 0 ] && [ "$seen" = "$expected1"$'\t'"$expected2" ]; then pass
  else fail "callback gauge's values $label (3108=$x, 3109=$y): expected $expected1 and $expected2, saw '$seen' (exit $rc)"; fi
done

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
