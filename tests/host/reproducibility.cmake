# Builds the module targets in a fresh build tree and compares them byte for byte with the same
# modules of the build tree the suite runs in: two builds, in trees at different paths, of
# different targets, with different numbers of jobs, one of them from scratch.
#
#   cmake -DSOURCE_DIR=... -DTOOLCHAIN=... -DBUILD_TYPE=... -DTARGETS="a;b" -DREFERENCE_DIR=...
#         -DWORK_DIR=... [-DWINE_PREFIX=...] -P reproducibility.cmake
# WINE_PREFIX, when given, is the fresh tree's, so that its build tools (run under Wine) need no
# prefix of their own.
foreach(var SOURCE_DIR TOOLCHAIN BUILD_TYPE TARGETS REFERENCE_DIR WORK_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "reproducibility: ${var} not given")
  endif()
endforeach()

# The fresh tree, built as the other compiler's is (tests/compilers/build_modules.cmake: two
# jobs, one if JOBS says so; a warning fails it).
set(dir ${WORK_DIR}/fresh)
file(REMOVE_RECURSE ${WORK_DIR})
string(REPLACE ";" "," target_list "${TARGETS}")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DTOOLCHAIN=${TOOLCHAIN} -DBUILD_TYPE=${BUILD_TYPE}
    -DTARGETS=${target_list} -DBUILD_DIR=${dir} -DWINE_PREFIX=${WINE_PREFIX}
    -P ${CMAKE_CURRENT_LIST_DIR}/../compilers/build_modules.cmake
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  message(FATAL_ERROR "reproducibility: the fresh build failed:\n${out}")
endif()

set(differ "")
foreach(target ${TARGETS})
  file(GLOB_RECURSE fresh_files ${dir}/modules/${target}.gau ${dir}/fixtures/${target}.gau)
  if(NOT fresh_files)
    message(FATAL_ERROR "reproducibility: no ${target}.gau was built")
  endif()
  list(GET fresh_files 0 a)
  string(REPLACE "${dir}/" "${REFERENCE_DIR}/" b "${a}")
  if(NOT EXISTS ${b})
    message(FATAL_ERROR "reproducibility: ${b} is missing (build the tree first)")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE rc)
  if(rc)
    list(APPEND differ ${target})
  else()
    message(STATUS "${target}.gau: identical in both builds")
  endif()
endforeach()
if(differ)
  message(FATAL_ERROR "reproducibility: these modules differ between a clean build and ${REFERENCE_DIR}: ${differ}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
