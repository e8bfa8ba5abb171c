# Runs one command twice and fails unless both runs succeed with the same output (and the
# output is not empty): a fixed seed must give the same mutants.
#   cmake -DCOMMAND="prog|arg|..." -P same_output_twice.cmake
string(REPLACE "|" ";" command "${COMMAND}")
foreach(run 1 2)
  execute_process(COMMAND ${command} RESULT_VARIABLE rc OUTPUT_VARIABLE out${run} ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "run ${run} failed (${rc}): ${err}")
  endif()
endforeach()
if(out1 STREQUAL "")
  message(FATAL_ERROR "no output")
endif()
if(NOT out1 STREQUAL out2)
  message(FATAL_ERROR "two runs with the same seed differ:\n--- first\n${out1}\n--- second\n${out2}")
endif()
string(LENGTH "${out1}" n)
message(STATUS "both runs gave the same ${n} bytes of mutant listing")
