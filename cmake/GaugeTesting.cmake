# Test plumbing shared by every test directory.
#
#   gauge_add_test(NAME name COMMAND target args...)
#     adds a CTest test that runs under the Wine fixture (on Linux) with the given command; the
#     first word should be a target so that CTest applies the emulator.
#   gauge_gtest_program(NAME name SOURCES ... [LIBRARIES ...] [SHARDS n [TABLES filter [TABLES_ONLY]]]
#                       [PROCESSORS p] [COST seconds])
#     builds a GoogleTest program from Debian's googletest sources, with the suite's main
#     (tests/support/test_main.cpp), and adds it as one test;
#     with SHARDS, as n CTest cases name_K that run side by side (GoogleTest's own sharding of
#     its tests), and the tests matching the GoogleTest filter TABLES (each a loop over a table
#     of cases, tests/support/table_shard.h) as n more, name_table_K, each running every n-th
#     row of each table; with TABLES_ONLY (the program is nothing but those tables) only the
#     name_table_K. PROCESSORS (threads of each case's own) applies to every case; COST (the
#     rough seconds of the whole program on an idle machine) is shared out evenly over them:
#     CTest starts the longest cases first on a tree that has no timings of its own yet, and
#     the suite's COSTs are all seconds measured so, one scale across the tests.
include_guard(GLOBAL)
enable_testing()

# A test that runs JOBS workers of its own (JOBS from the environment, as `make check` sets it)
# is given this many PROCESSORS: CTest (with -j up to the cores) runs no other test beside it.
cmake_host_system_information(RESULT GAUGE_ALL_CORES QUERY NUMBER_OF_LOGICAL_CORES)

# Lanes: the suite's tests run in Wine prefixes of their own, the build's (lane 0) and
# hard-linked copies of it (lane K; build/wine-run makes them), each with a wineserver of its own:
# one wineserver is single-threaded, and with every test in one prefix it was the suite's
# bottleneck. Under `make check`, CTest deals out the lanes as a resource (RESOURCE_GROUPS
# "lanes:1"; build/test-lanes.json has a lane per CPU and free lanes for the slots beyond): one
# test at a time in each lane, a CPU's lane on that CPU alone (build/wine-run). A plain `ctest`
# has no such file: the tests then run in GAUGE_TEST_LANES lanes, dealt out round robin at
# configure time through GAUGE_WINE_LANE in their environment. Either way every Wine process a
# test starts stays in its lane. Lane 0's server and desktop start before the first test
# (fixture "wine"), another lane's with its first program; all end after the last test.
# The default: a lane per 4 cores, at most 8 (measured in docs/testing.md).
math(EXPR gauge_default_lanes "(${GAUGE_ALL_CORES} + 3) / 4")
if(gauge_default_lanes GREATER 8)
  set(gauge_default_lanes 8)
endif()
set(GAUGE_TEST_LANES ${gauge_default_lanes} CACHE STRING "Wine prefixes a plain ctest runs the test suite in (1 to 16)")
if(NOT GAUGE_TEST_LANES MATCHES "^([1-9]|1[0-6])$")
  message(FATAL_ERROR "GAUGE_TEST_LANES is '${GAUGE_TEST_LANES}': a number of lanes from 1 to 16")
endif()
# Dealing starts at lane 1: lane 0 also has the tests that name the fixture "wine" themselves.
math(EXPR gauge_first_lane "1 % ${GAUGE_TEST_LANES}")
set_property(GLOBAL PROPERTY GAUGE_NEXT_LANE ${gauge_first_lane})

if(CMAKE_CROSSCOMPILING)
  add_test(NAME wine_prefix_setup COMMAND ${CMAKE_BINARY_DIR}/wine-run --start-server --hold-desktop)
  set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine)
  add_test(NAME wine_prefix_teardown COMMAND ${CMAKE_BINARY_DIR}/wine-run --stop-server --all-lanes)
  set_tests_properties(wine_prefix_teardown PROPERTIES FIXTURES_CLEANUP wine)
endif()

# What every test that runs Wine programs has:
# - a lane of CTest's (a CPU of its own) under `make check`, as above;
# - a fixed time zone. Wine matches the Unix time zone against its registry's list of zones at
#   every process start, zone by zone, until one fits: in UTC some 50 zones, half the wineserver
#   requests of a small program's start. The suite's programs never read local time: the zone
#   is the list's first entry (Kabul's rule, spelt out: no zone files needed).
# - GAUGE_JSON_DOCUMENTS, the folder where its test programs keep every --json output they get
#   (tests/support/run_program.h), each checked against its schema once the tests have run
#   (fixture "json_documents", tests/docs/).
set(GAUGE_JSON_DOCUMENTS_DIR ${CMAKE_BINARY_DIR}/json-documents)
function(gauge_wine_test name)
  set_property(TEST ${name} PROPERTY RESOURCE_GROUPS lanes:1)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION "TZ=set:<+0430>-4:30")
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION GAUGE_JSON_DOCUMENTS=set:${GAUGE_JSON_DOCUMENTS_DIR})
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED json_documents)
endfunction()

# Puts test NAME in the next lane of a plain ctest (GAUGE_WINE_LANE) and needs the fixture "wine".
# Other fixtures a test needs are added with set_property(... APPEND PROPERTY FIXTURES_REQUIRED ...).
function(gauge_test_lane name)
  get_property(k GLOBAL PROPERTY GAUGE_NEXT_LANE)
  math(EXPR next "(${k} + 1) % ${GAUGE_TEST_LANES}")
  set_property(GLOBAL PROPERTY GAUGE_NEXT_LANE ${next})
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED wine)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION GAUGE_WINE_LANE=set:${k})
  gauge_wine_test(${name})
endfunction()

function(gauge_add_test)
  cmake_parse_arguments(T "" "NAME;WORKING_DIRECTORY" "COMMAND;LABELS" ${ARGN})
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  if(CMAKE_CROSSCOMPILING)
    gauge_test_lane(${T_NAME})
  endif()
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# GoogleTest, built for the target from Debian's source package.
set(GAUGE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GAUGE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
# The suite's main for them (gtest's, with gtest's own thread started before the first test).
if(NOT TARGET gauge_test_main)
  add_library(gauge_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/../tests/support/test_main.cpp)
  target_link_libraries(gauge_test_main PUBLIC gtest)
  target_include_directories(gauge_test_main PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../tests/support)
endif()

function(gauge_gtest_program)
  cmake_parse_arguments(G "TABLES_ONLY" "NAME;SHARDS;TABLES;PROCESSORS;COST" "SOURCES;LIBRARIES;ARGS;DEPENDS" ${ARGN})
  add_executable(${G_NAME} ${G_SOURCES})
  target_link_libraries(${G_NAME} PRIVATE gauge_test_main ${G_LIBRARIES})
  if(G_DEPENDS)
    add_dependencies(${G_NAME} ${G_DEPENDS})
  endif()
  set(properties "")
  if(G_PROCESSORS)
    list(APPEND properties PROCESSORS ${G_PROCESSORS})
  endif()
  if(NOT G_SHARDS)
    gauge_add_test(NAME ${G_NAME} COMMAND ${G_NAME} ${G_ARGS})
    if(G_COST)
      list(APPEND properties COST ${G_COST})
    endif()
    if(properties)
      set_tests_properties(${G_NAME} PROPERTIES ${properties})
    endif()
    return()
  endif()
  if(G_TABLES_ONLY AND NOT G_TABLES)
    message(FATAL_ERROR "gauge_gtest_program(${G_NAME}): TABLES_ONLY needs TABLES")
  endif()
  if(G_COST)
    math(EXPR share "(${G_COST} + ${G_SHARDS} - 1) / ${G_SHARDS}")
    list(APPEND properties COST ${share})
  endif()
  set(rest "")
  if(G_TABLES)
    set(rest --gtest_filter=-${G_TABLES})
  endif()
  math(EXPR last "${G_SHARDS} - 1")
  # The shards first, then the table shards: each kind dealt out over all the lanes in turn.
  if(NOT G_TABLES_ONLY)
    foreach(k RANGE ${last})
      gauge_add_test(NAME ${G_NAME}_${k} COMMAND ${G_NAME} ${rest} ${G_ARGS})
      set_tests_properties(${G_NAME}_${k} PROPERTIES ENVIRONMENT "GTEST_TOTAL_SHARDS=${G_SHARDS};GTEST_SHARD_INDEX=${k}" ${properties})
    endforeach()
  endif()
  if(G_TABLES)
    foreach(k RANGE ${last})
      gauge_add_test(NAME ${G_NAME}_table_${k} COMMAND ${G_NAME} --gtest_filter=${G_TABLES} ${G_ARGS})
      set_tests_properties(${G_NAME}_table_${k} PROPERTIES ENVIRONMENT "TABLE_SHARD=${k}/${G_SHARDS}" ${properties})
    endforeach()
  endif()
endfunction()
