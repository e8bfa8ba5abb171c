# The long fuzzing batch of `make fuzz`: FUZZ_COUNT mutants (default 10000) from seed FUZZ_SEED
# (default 1), taken from the environment, so that `make fuzz FUZZ_COUNT=50000 FUZZ_SEED=7`
# works. Called by the `fuzz` target with -DRUNNER, -DFUZZER, -DPANELHOST, -DOUT, -DJOBS,
# -DMODULES (modules separated by |) and -DCOMMANDS (the fuzzer's command options, likewise).
set(count 10000)
set(seed 1)
if(DEFINED ENV{FUZZ_COUNT} AND NOT "$ENV{FUZZ_COUNT}" STREQUAL "")
  set(count "$ENV{FUZZ_COUNT}")
endif()
if(DEFINED ENV{FUZZ_SEED} AND NOT "$ENV{FUZZ_SEED}" STREQUAL "")
  set(seed "$ENV{FUZZ_SEED}")
endif()
string(REPLACE "|" ";" modules "${MODULES}")
string(REPLACE "|" ";" commands "${COMMANDS}")
set(runner "")
if(RUNNER)
  set(runner ${RUNNER})
endif()
message(STATUS "fuzzing panelhost: ${count} mutants, seed ${seed}")
execute_process(
  COMMAND ${runner} ${FUZZER} --panelhost ${PANELHOST} --count ${count} --seed ${seed} --out ${OUT}
          --jobs ${JOBS} --limit 30 --runner "${RUNNER}" ${commands} ${modules}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fuzzing batch found problems (or could not run): exit ${rc}")
endif()
