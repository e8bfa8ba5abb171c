# The long runs of `make fuzz`, each run to its end even if an earlier one fails, then one
# summary: the soak (1,000,000 updates per module), the RPM reference model (10,000,000
# samples) and the fuzzing batch of FUZZ_COUNT mutants (default 10000) from seed FUZZ_SEED
# (default 1), both taken from the environment (`make fuzz FUZZ_COUNT=50000 FUZZ_SEED=7`).
# Called by the `fuzz` target with -DRUNNER, -DSOAK, -DREFERENCE, and for the batch (if there is
# a panelhost) -DFUZZER, -DPANELHOST, -DOUT, -DMODULES and -DCOMMANDS (lists joined by |). The
# batch runs JOBS workers (environment; default: the machine's cores) and shows its progress when
# PANELHOST_PROGRESS is set (the Makefile sets it when its stderr is a terminal).
set(count 10000)
set(seed 1)
if(DEFINED ENV{FUZZ_COUNT} AND NOT "$ENV{FUZZ_COUNT}" STREQUAL "")
  set(count "$ENV{FUZZ_COUNT}")
endif()
if(DEFINED ENV{FUZZ_SEED} AND NOT "$ENV{FUZZ_SEED}" STREQUAL "")
  set(seed "$ENV{FUZZ_SEED}")
endif()
set(jobs "$ENV{JOBS}")
if(NOT jobs MATCHES "^[1-9][0-9]*$")
  cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
endif()
set(progress "")
if(NOT "$ENV{PANELHOST_PROGRESS}" STREQUAL "")
  set(progress --progress)
endif()
set(runner "")
if(RUNNER)
  set(runner ${RUNNER})
endif()

set(summary "")
set(failed FALSE)
macro(step name)
  message(STATUS "${name}")
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    string(APPEND summary "  ${name}: passed\n")
  else()
    string(APPEND summary "  ${name}: FAILED (exit ${rc})\n")
    set(failed TRUE)
  endif()
endmacro()

step("soak, 1000000 updates per module" ${runner} ${SOAK} --updates=1000000)
step("RPM reference model, 10000000 samples" ${runner} ${REFERENCE} --count=10000000)
if(FUZZER)
  string(REPLACE "|" ";" modules "${MODULES}")
  string(REPLACE "|" ";" commands "${COMMANDS}")
  step("fuzzing panelhost, ${count} mutants from seed ${seed}"
    ${runner} ${FUZZER} --panelhost ${PANELHOST} --count ${count} --seed ${seed} --out ${OUT}
    --jobs ${jobs} ${progress} --limit 30 --runner "${RUNNER}" ${commands} ${modules})
endif()
message("long runs:\n${summary}")
if(failed)
  message(FATAL_ERROR "some long runs failed")
endif()
