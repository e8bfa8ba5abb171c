# Builds module targets in a fresh build tree with the given tool chain.
#
#   cmake -DSOURCE_DIR=... -DTOOLCHAIN=... -DTARGETS=a,b -DBUILD_DIR=... [-DWINE_PREFIX=...]
#         [-DBUILD_TYPE=...] [-DGAUGE_DIR=...] -P build_modules.cmake
# BUILD_TYPE is the tree's CMAKE_BUILD_TYPE (Release when not given); GAUGE_DIR, when given, is
# the folder of gauges the tree builds (its own gauges/ when not).
# WINE_PREFIX, when given, is used by the tree's build tools (run under Wine), so that the tree
# needs no prefix of its own.
foreach(var SOURCE_DIR TOOLCHAIN TARGETS BUILD_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "build_modules: ${var} not given")
  endif()
endforeach()

if(NOT BUILD_TYPE)
  set(BUILD_TYPE Release)
endif()
string(REPLACE "," ";" TARGETS "${TARGETS}")
file(REMOVE_RECURSE ${BUILD_DIR})
file(MAKE_DIRECTORY ${BUILD_DIR})
if(WINE_PREFIX)
  file(CREATE_LINK ${WINE_PREFIX} ${BUILD_DIR}/wineprefix SYMBOLIC)
endif()
set(gauge_dir "")
if(GAUGE_DIR)
  set(gauge_dir -DGAUGE_DIR=${GAUGE_DIR})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR}
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} ${gauge_dir}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  message(FATAL_ERROR "build_modules: configuring ${BUILD_DIR} with ${TOOLCHAIN} failed:\n${out}")
endif()
# Two build jobs, one if JOBS (environment) says so (the test holds one slot of `ctest -j`: a
# case of two would wait for two free slots at once, which a full suite has only at its end).
set(jobs "$ENV{JOBS}")
if(NOT jobs MATCHES "^[1-9][0-9]*$" OR jobs GREATER 2)
  set(jobs 2)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} -j ${jobs} --target ${TARGETS}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  message(FATAL_ERROR "build_modules: building ${TARGETS} in ${BUILD_DIR} failed:\n${out}")
endif()
# Warnings count as failures: both compilers must build the modules cleanly.
string(REGEX MATCHALL "[^\n]*warning[^\n]*" warnings "${out}")
if(warnings)
  string(REPLACE ";" "\n" warnings "${warnings}")
  message(FATAL_ERROR "build_modules: building ${TARGETS} with ${TOOLCHAIN} gave warnings:\n${warnings}")
endif()
message(STATUS "build_modules: ${TARGETS} built with ${TOOLCHAIN}")
