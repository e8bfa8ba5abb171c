# add_gauge_module: turns a gauge's data into a gauge module (a ".gau" DLL).
#
#   add_gauge_module(NAME         VOK_QB7.rpm.3          # module file name without ".gau"
#                    SOURCES      rpm_gauge.cpp ...      # the gauge's records and callbacks
#                    INCLUDE_DIRS dir ...                # where "gauge_identity.h" (and any
#                                                        # parameter header) are found
#                    PRODUCT_NAME "Varnok RPM gauge"     # ProductName of the version record
#                    BITMAPS      0x1000 dial.bmp ...    # resource id, file; language 0x409
#                    DEFINITIONS  NAME=value ...         # extra compile definitions
#                    NEEDLES      2                      # its needles (calibration previews)
#                    PREVIEW_TOKEN 206                   # the token the previews set
#                    PREVIEW_FRAMES 0 000pct ...         # value and label of each preview
#                    PREVIEW_SHEET 0,1638.4,...          # the values of its contact sheet
#                    DOCS_PREVIEWS sheet.png ...         # which of its previews docs/ shows
#                    [FIXTURE])                          # a test fixture, not a shipped module
#
# The PREVIEW_ and NEEDLES arguments say how cmake/GaugePreview.cmake draws the module: every
# module the build found is previewed from what it declares here, no list elsewhere.
#
# The module gets the frame (frame/gauge_module.cpp), a version record from
# cmake/gauge_version.rc.in, its bitmaps as RT_BITMAP resources, and the runtime's start-up
# without unwind tables (below). The output lands in
# ${CMAKE_BINARY_DIR}/modules/NAME.gau (fixtures: ${CMAKE_BINARY_DIR}/fixtures), stripped and without a time stamp, so two clean builds
# give the same bytes.
include_guard(GLOBAL)

# The target that makes the shared file FILE (tools/CMakeLists.txt, gauge_shared_file) is named
# after its path: a target that reads the file can depend on it before the rule is written. The
# global property GAUGE_SHARED_FILES lists the files declared so far.
set_property(GLOBAL PROPERTY GAUGE_SHARED_FILES "")
function(gauge_shared_file_target file var)
  string(MAKE_C_IDENTIFIER "shared_${file}" target)
  set(${var} ${target} PARENT_SCOPE)
endfunction()

set(GAUGE_COMPANY_NAME "VOK Panel Instruments" CACHE STRING "CompanyName in every module's version record")
set(GAUGE_LEGAL_NOTICE "Copyright (C) 2026 VOK Panel Instruments" CACHE STRING "LegalCopyright in every module's version record")
set(GAUGE_MODULE_OUTPUT_DIR ${CMAKE_BINARY_DIR}/modules)
set(GAUGE_FIXTURE_OUTPUT_DIR ${CMAKE_BINARY_DIR}/fixtures)
set_property(GLOBAL PROPERTY GAUGE_MODULES "")

# The runtime a module links: the MinGW-w64 start-up that runs the loader's notifications into
# DllMain (dllcrt2.o) and the libraries it draws on, as GCC's driver would pick them, with their
# unwind tables (.eh_frame) taken out. Nothing in a module throws or unwinds: the gauge code is
# built without exceptions and unwind tables, the start-up is C, and without GCC's crtbegin.o
# (left out by -nostartfiles) nothing registers the tables with an unwinder. The same copies
# serve both compilers, so that GCC and clang modules carry the same start-up.
# Every MinGW-w64 library on a module's link line is copied, import libraries too: both linkers
# order the import tables' pieces by the path of the library they come from, so all of them must
# come from one directory for the module's bytes not to depend on where the build tree lies.
set(GAUGE_MODULE_RUNTIME_DIR ${CMAKE_BINARY_DIR}/module-runtime)
find_program(GAUGE_OBJCOPY NAMES ${GAUGE_TOOLCHAIN_PREFIX}-objcopy REQUIRED)
find_program(GAUGE_RUNTIME_GCC NAMES ${GAUGE_TOOLCHAIN_PREFIX}-gcc-posix REQUIRED)
set(gauge_runtime_outputs "")
set(gauge_runtime_files dllcrt2.o)
foreach(library mingw32 mingwex moldname msvcrt pthread kernel32 user32 gdi32 winspool shell32 ole32
    oleaut32 uuid comdlg32 advapi32)
  list(APPEND gauge_runtime_files lib${library}.a)
endforeach()
foreach(file ${gauge_runtime_files})
  execute_process(COMMAND ${GAUGE_RUNTIME_GCC} -print-file-name=${file}
    OUTPUT_VARIABLE source OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(source "${source}" REALPATH)
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "GaugeModule: the MinGW-w64 runtime file ${file} was not found")
  endif()
  add_custom_command(OUTPUT ${GAUGE_MODULE_RUNTIME_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GAUGE_MODULE_RUNTIME_DIR}
    COMMAND ${GAUGE_OBJCOPY} --enable-deterministic-archives --remove-section=.eh_frame
      ${source} ${GAUGE_MODULE_RUNTIME_DIR}/${file}
    DEPENDS ${source}
    COMMENT "Module runtime ${file} without unwind tables"
    VERBATIM)
  list(APPEND gauge_runtime_outputs ${GAUGE_MODULE_RUNTIME_DIR}/${file})
endforeach()
add_custom_target(gauge_module_runtime DEPENDS ${gauge_runtime_outputs})

function(add_gauge_module)
  cmake_parse_arguments(G "FIXTURE" "NAME;PRODUCT_NAME;NEEDLES;PREVIEW_TOKEN;PREVIEW_SHEET"
    "SOURCES;INCLUDE_DIRS;BITMAPS;DEFINITIONS;PREVIEW_FRAMES;DOCS_PREVIEWS" ${ARGN})
  if(NOT G_NAME OR NOT G_SOURCES OR NOT G_PRODUCT_NAME)
    message(FATAL_ERROR "add_gauge_module: NAME, SOURCES and PRODUCT_NAME are required")
  endif()

  set(GAUGE_NAME ${G_NAME})
  set(GAUGE_PRODUCT_NAME ${G_PRODUCT_NAME})
  set(GAUGE_BITMAP_LINES "")
  set(bitmap_files "")
  list(LENGTH G_BITMAPS n)
  math(EXPR odd "${n} % 2")
  if(odd)
    message(FATAL_ERROR "add_gauge_module(${G_NAME}): BITMAPS takes pairs of id and file")
  endif()
  while(G_BITMAPS)
    list(POP_FRONT G_BITMAPS id file)
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    string(APPEND GAUGE_BITMAP_LINES "${id} BITMAP \"${file}\"\n")
    list(APPEND bitmap_files "${file}")
  endwhile()

  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${G_NAME}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/gauge_version.rc.in ${rc} @ONLY)
  # windres reads the bitmaps; make the resource object depend on them.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${bitmap_files}")

  add_library(${G_NAME} MODULE ${G_SOURCES} ${PROJECT_SOURCE_DIR}/frame/gauge_module.cpp ${rc} ${bitmap_files})
  target_include_directories(${G_NAME} PRIVATE ${G_INCLUDE_DIRS} ${PROJECT_SOURCE_DIR}/frame)
  target_compile_definitions(${G_NAME} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:GAUGE_MODULE_NAME=\"${G_NAME}\">" ${G_DEFINITIONS})
  target_compile_options(${G_NAME} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-O2;-fno-exceptions;-fno-rtti;-fno-asynchronous-unwind-tables>")
  target_link_options(${G_NAME} PRIVATE -s -nostartfiles ${GAUGE_MODULE_RUNTIME_DIR}/dllcrt2.o -L${GAUGE_MODULE_RUNTIME_DIR})
  add_dependencies(${G_NAME} gauge_module_runtime)
  # A bitmap that is a shared file (tools/CMakeLists.txt, declared ahead of the module): the
  # module waits for that file's own rule, and for nothing else the tree generates.
  get_property(shared_files GLOBAL PROPERTY GAUGE_SHARED_FILES)
  foreach(file ${bitmap_files})
    if(file IN_LIST shared_files)
      gauge_shared_file_target(${file} target)
      add_dependencies(${G_NAME} ${target})
    endif()
  endforeach()
  set_property(TARGET ${G_NAME} APPEND PROPERTY LINK_DEPENDS ${gauge_runtime_outputs})
  set_target_properties(${G_NAME} PROPERTIES
    PREFIX "" SUFFIX ".gau" OUTPUT_NAME ${G_NAME}
    LIBRARY_OUTPUT_DIRECTORY $<IF:$<BOOL:${G_FIXTURE}>,${GAUGE_FIXTURE_OUTPUT_DIR},${GAUGE_MODULE_OUTPUT_DIR}>)
  if(NOT G_FIXTURE)
    set_property(GLOBAL APPEND PROPERTY GAUGE_MODULES ${G_NAME})
    set_target_properties(${G_NAME} PROPERTIES
      GAUGE_NEEDLES "${G_NEEDLES}" GAUGE_PREVIEW_TOKEN "${G_PREVIEW_TOKEN}"
      GAUGE_PREVIEW_FRAMES "${G_PREVIEW_FRAMES}" GAUGE_PREVIEW_SHEET "${G_PREVIEW_SHEET}"
      GAUGE_DOCS_PREVIEWS "${G_DOCS_PREVIEWS}")
  endif()
endfunction()
