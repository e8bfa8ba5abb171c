# json_library: Debian's nlohmann JSON (package nlohmann-json3-dev, header only), for panelhost's
# JSON output and for the tests that parse it. Its header directory is not put on the include
# path as a whole (it is the build machine's /usr/include, not the target's): a directory in the
# build tree holds a link to the library's own folder only.
include_guard(GLOBAL)

find_path(GAUGE_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT GAUGE_NLOHMANN_JSON_DIR)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install the Debian package nlohmann-json3-dev (scripts/bootstrap)")
endif()
set(json_include ${CMAKE_BINARY_DIR}/json_include)
file(MAKE_DIRECTORY ${json_include})
if(NOT EXISTS ${json_include}/nlohmann)
  file(CREATE_LINK ${GAUGE_NLOHMANN_JSON_DIR}/nlohmann ${json_include}/nlohmann SYMBOLIC)
endif()
add_library(json_library INTERFACE)
target_include_directories(json_library SYSTEM INTERFACE ${json_include})
