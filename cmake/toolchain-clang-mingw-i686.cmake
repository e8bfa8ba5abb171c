# Cross-builds every program and module of the tree for 32-bit Windows (i686) with clang and lld,
# on the MinGW-w64 headers and libraries that the GCC build uses (Debian's clang 14, lld 14).
#
# clang's MinGW driver is given GCC 12's posix runtime explicitly:
# - its start-up objects (crtbegin.o/crtend.o) and libraries come first on the search path (-B, -L),
#   or the driver picks MinGW's own crtbegin.o, which registers no unwind tables, and every C++
#   exception in a program aborts;
# - its libstdc++ headers, which the driver does not find on its own;
# - winpthread, which the posix thread model of that libstdc++ needs and which only GCC's driver
#   adds by itself.
# Programs are linked without the DWARF sections that libstdc++.a carries (--strip-debug): as lld
# writes them into a program, Wine's debugger, started on a crash, itself crashes reading them,
# and the crashed program ends with the debugger's exit code instead of its own.
# Windows resources are compiled by the same windres as in the GCC build, so that both compilers'
# modules carry the same resource bytes.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(GAUGE_TOOLCHAIN_PREFIX i686-w64-mingw32)
set(GAUGE_CLANG_TARGET i686-w64-mingw32)
set(GAUGE_GCC_RUNTIME_DIR /usr/lib/gcc/${GAUGE_TOOLCHAIN_PREFIX}/12-posix)

find_program(GAUGE_CLANG NAMES clang-14 clang REQUIRED)
find_program(GAUGE_CLANGXX NAMES clang++-14 clang++ REQUIRED)
set(CMAKE_C_COMPILER ${GAUGE_CLANG})
set(CMAKE_CXX_COMPILER ${GAUGE_CLANGXX})
set(CMAKE_C_COMPILER_TARGET ${GAUGE_CLANG_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${GAUGE_CLANG_TARGET})
set(CMAKE_RC_COMPILER ${GAUGE_TOOLCHAIN_PREFIX}-windres)
set(CMAKE_AR ${GAUGE_TOOLCHAIN_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${GAUGE_TOOLCHAIN_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${GAUGE_TOOLCHAIN_PREFIX}-strip CACHE FILEPATH "")

set(CMAKE_CXX_FLAGS_INIT
  "-isystem ${GAUGE_GCC_RUNTIME_DIR}/include/c++ -isystem ${GAUGE_GCC_RUNTIME_DIR}/include/c++/${GAUGE_TOOLCHAIN_PREFIX} -isystem ${GAUGE_GCC_RUNTIME_DIR}/include/c++/backward")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -B${GAUGE_GCC_RUNTIME_DIR}/ -L${GAUGE_GCC_RUNTIME_DIR}")
endforeach()
# Not for modules: they are stripped whole (-s), which a later --strip-debug would undo in part.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--strip-debug")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lpthread")
# When a link fails on an undefined symbol that libstdc++.a references, lld prints thousands of
# "failed to compute relocation" warnings about that library's DWARF beside the error; every link
# runs through a filter that drops exactly that message (cmake/lld-link-filter).
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/lld-link-filter)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/lld-link-filter)

set(CMAKE_FIND_ROOT_PATH /usr/${GAUGE_TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
