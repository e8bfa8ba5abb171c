# Builds the module targets in two fresh build trees and compares the modules byte for byte.
#
#   cmake -DSOURCE_DIR=... -DTOOLCHAIN=... -DTARGETS="a;b" -DWORK_DIR=... [-DWINE_PREFIX=...]
#         -P reproducibility.cmake
# WINE_PREFIX, when given, is shared by both trees, so that their build tools (run under Wine)
# need no prefix of their own.
foreach(var SOURCE_DIR TOOLCHAIN TARGETS WORK_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "reproducibility: ${var} not given")
  endif()
endforeach()

# Two build jobs (the test's PROCESSORS, so that other tests run beside it), one if JOBS
# (environment) says so.
set(jobs "$ENV{JOBS}")
if(NOT jobs MATCHES "^[1-9][0-9]*$" OR jobs GREATER 2)
  set(jobs 2)
endif()
foreach(tree first second)
  set(dir ${WORK_DIR}/${tree})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  if(WINE_PREFIX)
    file(CREATE_LINK ${WINE_PREFIX} ${dir}/wineprefix SYMBOLIC)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${dir}
      -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc)
    message(FATAL_ERROR "reproducibility: configuring ${dir} failed:\n${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} -j ${jobs} --target ${TARGETS}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc)
    message(FATAL_ERROR "reproducibility: building ${TARGETS} in ${dir} failed:\n${out}")
  endif()
endforeach()

set(differ "")
foreach(target ${TARGETS})
  file(GLOB_RECURSE first_files ${WORK_DIR}/first/modules/${target}.gau ${WORK_DIR}/first/fixtures/${target}.gau)
  if(NOT first_files)
    message(FATAL_ERROR "reproducibility: no ${target}.gau was built")
  endif()
  list(GET first_files 0 a)
  string(REPLACE "${WORK_DIR}/first/" "${WORK_DIR}/second/" b "${a}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE rc)
  if(rc)
    list(APPEND differ ${target})
  else()
    message(STATUS "${target}.gau: identical in both builds")
  endif()
endforeach()
if(differ)
  message(FATAL_ERROR "reproducibility: these modules differ between two clean builds: ${differ}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
