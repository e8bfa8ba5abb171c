# The main job's check of every shipped module, quietly: one line per module on the terminal
# ("VOK_QB7.rpm.3: OK", after any warning panelhost gave), the full report of each in
# REPORTS/<module>.txt. A module that fails shows panelhost's error and fails the job.
#
#   cmake -DPANELHOST=... [-DRUNNER=...] -DREPORTS=DIR "-DMODULES=a.gau|b.gau" -P GaugeMainJob.cmake
foreach(var PANELHOST REPORTS MODULES)
  if(NOT ${var})
    message(FATAL_ERROR "main job: ${var} not given")
  endif()
endforeach()
string(REPLACE "|" ";" modules "${MODULES}")
file(MAKE_DIRECTORY ${REPORTS})
set(failed "")
foreach(module ${modules})
  get_filename_component(file ${module} NAME)
  string(REGEX REPLACE "\\.gau$" "" name "${file}")
  set(report ${REPORTS}/${name}.txt)
  execute_process(COMMAND ${RUNNER} ${PANELHOST} check ${module}
    OUTPUT_FILE ${report} ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(errors)
    string(REGEX REPLACE "\n$" "" errors "${errors}")
    message("${errors}")
  endif()
  if(rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${name}: OK")
  else()
    message("${name}: FAILED (exit ${rc}), report in ${report}")
    list(APPEND failed ${name})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "main job: ${failed} failed the check")
endif()
