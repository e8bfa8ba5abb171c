# The main job (`make`): every module the build found, checked with panelhost, one line per
# module on the terminal ("VOK_QB7.rpm.3: OK", after any warning panelhost gave, or panelhost's error and
# "NAME: FAILED (exit N), report in ..."), the full report of each in REPORTS/<module>.txt. A
# module's check runs again only when the module or panelhost is newer than its last verdict
# (REPORTS/<module>.verdict: the lines printed, then "exit N"); the lines are printed each time.
# A failed module fails the job.
#
#   cmake -DSETTINGS=build/main_job_settings.cmake -P GaugeMainJob.cmake
# SETTINGS sets PANELHOST, RUNNER (may be empty), REPORTS and MODULES (a list of module files).
cmake_minimum_required(VERSION 3.25)
if(NOT SETTINGS OR NOT EXISTS "${SETTINGS}")
  message(FATAL_ERROR "main job: no SETTINGS file (run the build first)")
endif()
include(${SETTINGS})
foreach(var PANELHOST REPORTS MODULES)
  if(NOT ${var})
    message(FATAL_ERROR "main job: ${var} not set by ${SETTINGS}")
  endif()
endforeach()
file(MAKE_DIRECTORY ${REPORTS})

# Runs the check of `module` and writes its verdict file.
function(check_module module name verdict)
  set(report ${REPORTS}/${name}.txt)
  execute_process(COMMAND ${RUNNER} ${PANELHOST} check ${module}
    OUTPUT_FILE ${report} ERROR_VARIABLE errors RESULT_VARIABLE rc)
  set(lines "")
  if(errors)
    string(REGEX REPLACE "\n$" "" errors "${errors}")
    string(APPEND lines "${errors}\n")
  endif()
  if(rc EQUAL 0)
    string(APPEND lines "${name}: OK\n")
  else()
    string(APPEND lines "${name}: FAILED (exit ${rc}), report in ${report}\n")
  endif()
  file(WRITE ${verdict}.new "${lines}exit ${rc}\n")
  file(RENAME ${verdict}.new ${verdict})
endfunction()

set(failed "")
foreach(module ${MODULES})
  get_filename_component(file ${module} NAME)
  string(REGEX REPLACE "\\.gau$" "" name "${file}")
  set(verdict ${REPORTS}/${name}.verdict)
  # IS_NEWER_THAN is also true for equal times and a missing file: then the check runs.
  if(NOT EXISTS ${verdict} OR ${module} IS_NEWER_THAN ${verdict} OR ${PANELHOST} IS_NEWER_THAN ${verdict})
    check_module(${module} ${name} ${verdict})
  endif()
  file(READ ${verdict} text)
  string(REGEX MATCH "exit ([^\n]*)\n$" last "${text}")
  set(rc "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "exit [^\n]*\n$" "" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  if(rc STREQUAL "0")
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${text}")
  else()
    message("${text}")
    list(APPEND failed ${name})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "main job: ${failed} failed the check")
endif()
