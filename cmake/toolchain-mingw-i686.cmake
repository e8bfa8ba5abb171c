# Cross-builds every program and module of the tree for 32-bit Windows (i686) with MinGW-w64.
# The -posix compiler variants carry std::thread/std::mutex, which GoogleTest needs; programs and
# modules are linked statically against the compiler's runtime, so they import system DLLs only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(GAUGE_TOOLCHAIN_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${GAUGE_TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GAUGE_TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${GAUGE_TOOLCHAIN_PREFIX}-windres)
set(CMAKE_AR ${GAUGE_TOOLCHAIN_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${GAUGE_TOOLCHAIN_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${GAUGE_TOOLCHAIN_PREFIX}-strip CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${GAUGE_TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
