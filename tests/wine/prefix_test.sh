#!/bin/bash
# The prefixes wine-run makes, a table of rows (label, how the scratch prefix is left, what must
# hold after a program ran in it):
#
#   prefix_test.sh WINE_RUN_BOOT WINE_RUN_COPY BUILD_PREFIX SCRATCH
#
# WINE_RUN_BOOT's prefix (SCRATCH/boot) is made by wineboot, WINE_RUN_COPY's (SCRATCH/copy) is
# a hard-linked copy of BUILD_PREFIX. Every row ends with a program run through wine-run that
# prints a word; a prefix that is broken for good makes every program exit 53 with no output.
boot_run=$1
copy_run=$2
build_prefix=$3
scratch=$4
stamp=.wine-run-whole
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

stop_all() {
  "$boot_run" --stop-server --all-lanes
  "$copy_run" --stop-server
}
# The test runs on the CPU CTest gave it (under `make check`; else anywhere), and its rows give
# the lanes themselves: not the one CTest gave this test.
cpus_allowed=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
"$boot_run" --pin $$
unset CTEST_RESOURCE_GROUP_COUNT CTEST_RESOURCE_GROUP_0 CTEST_RESOURCE_GROUP_0_LANES
rm -rf "$scratch"
mkdir -p "$scratch/tmp"
trap 'stop_all; rm -rf "$scratch"' EXIT
# Wine keeps a folder per prefix under TMPDIR (wine-XXXXXX, named in the prefix's file
# "wineserver") and never removes it: the scratch prefixes' folders go with the scratch.
unix_tmp=${TMPDIR:-/tmp}
export TMPDIR=$scratch/tmp

# Runs `cmd /c echo WORD` through wine-run RUN (the rest: VAR=VALUE to set first), into
# $scratch/out.LABEL; prints its exit code.
run_word() {
  local label=$1 run=$2 word=$3
  shift 3
  env "$@" "$run" cmd /c echo "$word" >"$scratch/out.$label" 2>"$scratch/err.$label" </dev/null
  echo $?
}
# Checks a run: exit 0 and the word as its output.
expect_word() {
  local row=$1 label=$2 rc=$3 word=$4 seen
  seen=$(tr -d '\r' <"$scratch/out.$label")
  if [ "$rc" != 0 ] || [ "$seen" != "$word" ]; then
    fail "$row: expected exit 0 and '$word', saw exit $rc, output '$seen', errors '$(cat "$scratch/err.$label")'"
  fi
}
# A prefix left as a disk-full or killed wineboot leaves it: a registry file, no stamp.
half_made() { rm -rf "$1"; mkdir -p "$1"; echo 'WINE REGISTRY Version 2' >"$1/system.reg"; }

# Row: two wine-runs at once on a half-made prefix of wineboot's: both run, the prefix is whole.
row="boot: half-made, two wine-runs at once"
half_made "$scratch/boot"
run_word boot1 "$boot_run" first >"$scratch/rc.boot1" &
run_word boot2 "$boot_run" second >"$scratch/rc.boot2" &
wait
expect_word "$row (first)" boot1 "$(cat "$scratch/rc.boot1")" first
expect_word "$row (second)" boot2 "$(cat "$scratch/rc.boot2")" second
[ -f "$scratch/boot/$stamp" ] || fail "$row: expected the stamp $scratch/boot/$stamp, saw none"
grep -q 'CurrentVersion\\\\AeDebug' "$scratch/boot/system.reg" ||
  fail "$row: expected the no-debugger entry (AeDebug) in system.reg, saw none"

# Row: a half-made copy is made again as a copy: DLLs shared with the original, registry not.
row="copy: half-made"
half_made "$scratch/copy"
rc=$(run_word copy1 "$copy_run" copied)
expect_word "$row" copy1 "$rc" copied
[ -f "$scratch/copy/$stamp" ] || fail "$row: expected the stamp $scratch/copy/$stamp, saw none"
dll=drive_c/windows/system32/kernel32.dll
if [ "$(stat -c %i "$scratch/copy/$dll")" != "$(stat -c %i "$build_prefix/$dll")" ]; then
  fail "$row: expected $dll to be a hard link to the build prefix's, saw a file of its own"
fi
for reg in system.reg user.reg userdef.reg; do
  links=$(stat -c %h "$scratch/copy/$reg")
  [ "$links" = 1 ] || fail "$row: expected $reg to be a file of its own, saw $links links"
done

# Row: a copy killed half-way (its folder beside the prefix) is cleared; two at once both run.
row="copy: left half-copied, two wine-runs at once"
"$copy_run" --stop-server
rm -rf "$scratch/copy"
mkdir -p "$scratch/copy.making/drive_c"
touch "$scratch/copy.making/$stamp"
run_word copy2 "$copy_run" one >"$scratch/rc.copy2" &
run_word copy3 "$copy_run" two >"$scratch/rc.copy3" &
wait
expect_word "$row (one)" copy2 "$(cat "$scratch/rc.copy2")" one
expect_word "$row (two)" copy3 "$(cat "$scratch/rc.copy3")" two
[ -e "$scratch/copy.making" ] && fail "$row: expected $scratch/copy.making gone, saw it left"

# Row: a copy made while programs make and remove files in the original's temporary folder
# (as the suite's tests do in the build's prefix): made, and its own temporary folder empty.
row="copy: the original's temporary folder changing as it is copied"
"$copy_run" --stop-server
rm -rf "$scratch/copy"
original_temp=$(ls -d "$build_prefix"/drive_c/users/*/Temp | head -1)
mkdir -p "$original_temp/prefix_test_churn.$$"
(
  # Stops once the copy has a stamp, or after 60 s (a wine-run that never gets that far).
  i=0
  while [ ! -f "$scratch/copy/$stamp" ] && [ $i -lt 600000 ]; do
    : > "$original_temp/prefix_test_churn.$$/f$i"
    [ $i -ge 50 ] && rm -f "$original_temp/prefix_test_churn.$$/f$((i - 50))"
    i=$((i + 1))
  done
) &
churn=$!
rc=$(run_word copy4 "$copy_run" churned)
wait $churn
rm -rf "$original_temp/prefix_test_churn.$$"
expect_word "$row" copy4 "$rc" churned
leftover=$(find "$scratch/copy/drive_c/users/"*/Temp -mindepth 1 -name 'prefix_test_churn*' 2>/dev/null | head -3)
[ -z "$leftover" ] || fail "$row: expected the copy's temporary folder without the original's files, saw $leftover"

# Row: lane 3 of the boot prefix is its own copy, and the programs there see it as their prefix.
row="lane 3"
rc=$(run_word lane3 "$boot_run" '%WINEPREFIX%' GAUGE_WINE_LANE=3)
expect_word "$row" lane3 "$rc" "$scratch/boot-lane3"
[ -f "$scratch/boot-lane3/$stamp" ] || fail "$row: expected the stamp in $scratch/boot-lane3, saw none"

holder3=$(cat "$scratch/boot-lane3/.wine-run-desktop" 2>/dev/null)
if [ -z "$holder3" ] || ! grep -qzxF "WINEPREFIX=$scratch/boot-lane3" "/proc/$holder3/environ" 2>/dev/null; then
  fail "$row: expected the lane's desktop held by a process of its own (named in .wine-run-desktop), saw '${holder3:-no name}'"
fi

# Row: a lane of CTest's (CPU C: the last of the machine's this test could use, or the first if
# the test itself runs on the last) is lane C+1; its program, server and desktop run on CPU C
# alone, and the desktop started with the program holds none of its streams (the output read
# through a pipe ends with the program).
row="CTest's lane"
cpu=${cpus_allowed##*[-,]}
[ "$cpu" = "$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)" ] && cpu=${cpus_allowed%%[-,]*}
lane_prefix=$scratch/boot-lane$((cpu + 1))
seen=$(CTEST_RESOURCE_GROUP_COUNT=1 CTEST_RESOURCE_GROUP_0=lanes CTEST_RESOURCE_GROUP_0_LANES="id:cpu$cpu,slots:1" \
  timeout 300 "$boot_run" cmd /c echo '%WINEPREFIX%' 2>&1 </dev/null | tr -d '\r')
[ "$seen" = "$lane_prefix" ] || fail "$row: expected the program to say '$lane_prefix', saw '$seen'"
holder=$(cat "$lane_prefix/.wine-run-desktop" 2>/dev/null)
server=$(for f in $(grep -lzxF "WINEPREFIX=$lane_prefix" /proc/[0-9]*/environ 2>/dev/null); do
  d=${f%/environ}; case "$(cat "$d/comm" 2>/dev/null)" in wineserver*) echo "${d#/proc/}" ;; esac
done | head -1)
for what in "desktop:$holder" "server:$server"; do
  pid=${what#*:}
  affinity=$( [ -n "$pid" ] && taskset -pc "$pid" 2>/dev/null | sed 's/.*: //')
  [ "$affinity" = "$cpu" ] || fail "$row: expected the lane's ${what%%:*} (process '$pid') on CPU $cpu alone, saw '$affinity'"
done

# Row: a free lane of CTest's (a slot beyond the CPUs) is a lane of its own, named so.
row="CTest's free lane"
rc=$(run_word freelane "$boot_run" '%WINEPREFIX%' CTEST_RESOURCE_GROUP_0_LANES=id:free2,slots:1)
expect_word "$row" freelane "$rc" "$scratch/boot-lanefree2"

# Rows: a lane of CTest's that test-lanes.json cannot have given is one line and exit 2, and no
# program runs.
for id in x cpu cpux cpu-1 free free2x 3; do
  row="CTest's lane '$id'"
  rc=$(run_word badcpu "$boot_run" ran CTEST_RESOURCE_GROUP_0_LANES="id:$id,slots:1")
  err=$(cat "$scratch/err.badcpu")
  if [ "$rc" != 2 ] || [ "$err" != "wine-run: CTEST_RESOURCE_GROUP_0_LANES is 'id:$id,slots:1', not a lane of test-lanes.json" ] ||
     [ -s "$scratch/out.badcpu" ]; then
    fail "$row: expected exit 2, one line naming the lane and no output, saw exit $rc, errors '$err', output '$(cat "$scratch/out.badcpu")'"
  fi
done

# Row: a copied prefix (the view tests') has no lanes: the lane is not taken.
row="lane 3 of a copied prefix"
rc=$(run_word lanecopy "$copy_run" '%WINEPREFIX%' GAUGE_WINE_LANE=3)
expect_word "$row" lanecopy "$rc" "$scratch/copy"

# Row: a lane that is not a number is one line and exit 2, and no program runs.
row="lane 'x'"
rc=$(run_word badlane "$boot_run" ran GAUGE_WINE_LANE=x)
err=$(cat "$scratch/err.badlane")
if [ "$rc" != 2 ] || [ "$err" != "wine-run: GAUGE_WINE_LANE is 'x', not a lane number" ] ||
   [ -s "$scratch/out.badlane" ]; then
  fail "$row: expected exit 2, one line naming the lane and no output, saw exit $rc, errors '$err', output '$(cat "$scratch/out.badlane")'"
fi

# Row: the server folder of the prefix wineboot made is in the scratch, none left in the Unix
# temporary folder.
row="boot: Wine's server folder"
name=$(cat "$scratch/boot/wineserver" 2>/dev/null)
if [ -z "$name" ] || [ ! -d "$scratch/tmp/$name" ] || [ -e "$unix_tmp/$name" ]; then
  fail "$row: expected $scratch/tmp/${name:-(no name in $scratch/boot/wineserver)} and nothing of it in $unix_tmp, saw: $(ls -d "$scratch/tmp/"* "$unix_tmp/$name" 2>&1 | tr '\n' ' ')"
fi

# Row: --all-lanes ends every lane's desktop (and so its server) with the prefix's own.
row="--stop-server --all-lanes"
"$boot_run" --stop-server --all-lanes
for pid in $holder3 $holder; do
  for ((i = 0; i < 600; i++)); do
    [ -d "/proc/$pid" ] || break
    sleep 0.1
  done
  [ -d "/proc/$pid" ] && fail "$row: expected the lane's desktop (process $pid) ended, saw it run on"
done
[ -e "$lane_prefix/.wine-run-desktop" ] && fail "$row: expected $lane_prefix/.wine-run-desktop gone, saw it left"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "wine_prefix_whole: all cases passed"
