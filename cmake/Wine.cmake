# Runs the tree's Windows programs under Wine when cross-building on Linux.
#
# Every program started by CTest (and by the Makefile's main job) goes through build/wine-run,
# which uses a private Wine prefix inside the build tree and silences Wine's debug output. In
# the test suite each test runs in one of a few lanes, the prefix or a hard-linked copy of it
# (cmake/GaugeTesting.cmake); a CTest fixture per lane makes its prefix and keeps its wineserver
# alive for the whole run, so tests in parallel neither race to create a prefix nor pay for a
# server start each.
if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()

find_program(GAUGE_WINE NAMES wine REQUIRED)
find_program(GAUGE_WINEBOOT NAMES wineboot REQUIRED)
find_program(GAUGE_WINESERVER NAMES wineserver
  PATHS /usr/lib/wine /usr/lib/i386-linux-gnu/wine /usr/lib/x86_64-linux-gnu/wine REQUIRED)

set(GAUGE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# The build's prefix is made by wineboot; a wine-run of a prefix copied from it (the view
# tests') sets this to the prefix it copies.
set(GAUGE_WINE_PREFIX_SOURCE "")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
  WORLD_EXECUTE @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
