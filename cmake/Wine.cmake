# Runs the tree's Windows programs under Wine when cross-building on Linux.
#
# Every program started by CTest (and by the Makefile's main job) goes through build/wine-run,
# which uses a private Wine prefix inside the build tree and silences Wine's debug output. A
# CTest fixture creates the prefix once and keeps one wineserver alive for the whole run, so
# tests in parallel neither race to create the prefix nor pay for a server start each.
if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()

find_program(GAUGE_WINE NAMES wine REQUIRED)
find_program(GAUGE_WINEBOOT NAMES wineboot REQUIRED)
find_program(GAUGE_WINESERVER NAMES wineserver
  PATHS /usr/lib/wine /usr/lib/i386-linux-gnu/wine /usr/lib/x86_64-linux-gnu/wine REQUIRED)

set(GAUGE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
  WORLD_EXECUTE @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
