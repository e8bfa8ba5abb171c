# The release package (`make dist`): a zip, built with CPack, of the shipped modules, their
# previews, panelhost with bench's baseline module, its manual page and reference, and an install
# note for panel builders, in build/dist/.
#
# Reproducible (cmake/GaugePackageReproducible.cmake): every file gets one time stamp (SOURCE_DATE_EPOCH, else a
# fixed date) and the zip is written in sorted order: two builds of the same sources give the same bytes.
include_guard(GLOBAL)
include(GaugePreview)

get_property(packaged_modules GLOBAL PROPERTY GAUGE_MODULES)
get_property(packaged_previews GLOBAL PROPERTY GAUGE_PREVIEW_FILES)
if(NOT packaged_modules OR NOT TARGET panelhost OR NOT TARGET preview)
  return()
endif()

set(GAUGE_RELEASE_VERSION ${PROJECT_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/docs/panel_install.txt ${CMAKE_BINARY_DIR}/dist_files/INSTALL.txt @ONLY NEWLINE_STYLE CRLF)

# The sample panel, its modules named beside it as they lie in the package (in the source tree
# they are in build/modules/).
file(READ ${PROJECT_SOURCE_DIR}/docs/panel/twin.json twin_panel)
string(REPLACE "../../build/modules/" "" twin_panel "${twin_panel}")
file(WRITE ${CMAKE_BINARY_DIR}/dist_files/twin.json "${twin_panel}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/panel/twin.json)

foreach(module ${packaged_modules})
  install(FILES $<TARGET_FILE:${module}> DESTINATION .)
endforeach()
install(FILES $<TARGET_FILE:panelhost> DESTINATION .)
# bench's yardstick module beside panelhost, where bench looks for it: bench in the package gives
# each figure's ratio to it, and --compare judges by those ratios.
if(TARGET bench_baseline)
  install(FILES $<TARGET_FILE:bench_baseline> DESTINATION .)
endif()
install(FILES ${packaged_previews} DESTINATION preview)
install(FILES ${CMAKE_BINARY_DIR}/dist_files/INSTALL.txt ${CMAKE_BINARY_DIR}/dist_files/twin.json DESTINATION .)
# panelhost's manual page and its reference, as `make reference` wrote them from its option table.
install(FILES ${PROJECT_SOURCE_DIR}/docs/panelhost.1 ${PROJECT_SOURCE_DIR}/docs/panelhost.md DESTINATION .)

# CPack's install step would first build every target of the tree (the install target depends on
# `all`, tests and fixtures included): the dist target below depends on exactly what is packed.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vok-gauges)
set(CPACK_PACKAGE_VENDOR "${GAUGE_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME vok-gauges-${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/dist)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/GaugePackageReproducible.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/GaugePackageReproducible.cmake)
set(CPACK_GAUGE_DEFAULT_EPOCH 1767225600)  # 2026-01-01 00:00 UTC
include(CPack)

add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Packing build/dist/vok-gauges-${PROJECT_VERSION}.zip"
  VERBATIM)
add_dependencies(dist preview panelhost ${packaged_modules})
if(TARGET bench_baseline)
  add_dependencies(dist bench_baseline)
endif()

# The test suite unpacks the zip and checks SHA256SUMS against every file in it.
if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
  add_test(NAME dist_checksums
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DZIP=${CMAKE_BINARY_DIR}/dist/vok-gauges-${PROJECT_VERSION}.zip
      -DWORK_DIR=${CMAKE_BINARY_DIR}/tests/host/dist_check "-DRUNNER=${CMAKE_CROSSCOMPILING_EMULATOR}"
      -P ${PROJECT_SOURCE_DIR}/tests/host/dist_check.cmake)
  set_tests_properties(dist_checksums PROPERTIES COST 24)
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(dist_checksums PROPERTIES FIXTURES_REQUIRED wine)
    gauge_wine_test(dist_checksums)
  endif()
endif()
