# Finding the gauges: each folder directly under GAUGE_DIR (gauges/ in the source tree) that
# holds a CMakeLists.txt or a gauge description (gauge.json) is a gauge module, in the order of
# their names.
#
# - A folder with a CMakeLists.txt is added as it stands; it calls add_gauge_module itself (or
#   add_gauge_description for a gauge.json of its own, when it needs more than the description).
# - A folder with only a gauge.json is built from it (add_gauge_description,
#   cmake/GaugeDescription.cmake): dial, needles, scale tables and records all come from the
#   description, and any C++ file in the folder is compiled into the module beside them (needle
#   callbacks the description names).
#
# The build notices a folder added or removed: the directory listing is watched.
#
# Each gauge builds in build/gauge-NAME, one level below the build tree like every other folder:
# the linker derives a module's preferred load address from its output path as written on the
# link line (../modules/NAME.gau), so the depth of the folder is part of the module's bytes.
include_guard(GLOBAL)
include(GaugeDescription)

set(GAUGE_DIR ${PROJECT_SOURCE_DIR}/gauges CACHE PATH "Where the gauge folders are")

function(gauge_discover_gauges root)
  get_filename_component(root "${root}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "GAUGE_DIR ${root} is not a folder")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${root})
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  list(SORT entries)
  foreach(name ${entries})
    set(dir ${root}/${name})
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir})
    if(EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir} ${CMAKE_BINARY_DIR}/gauge-${name})
    elseif(EXISTS ${dir}/gauge.json)
      add_gauge_description(DIR ${dir} BINARY_DIR ${CMAKE_BINARY_DIR}/gauge-${name})
    endif()
  endforeach()
endfunction()
