# Previews: every shipped module drawn by panelhost at a few values, and a contact sheet across
# its range, into build/preview/. Part of the main job (`make`).
#
#   gauge_preview(MODULE name TOKEN t FRAMES value label ... SHEET v1,v2,...)
#     build/preview/<name>_<label>.png for each value, build/preview/<name>_sheet.png
#
# build/preview/twin_panel.png is the sample panel docs/panel/twin.json drawn with this build's
# modules.
#
# `preview_docs` copies them into docs/preview/ (the panel to docs/panel/twin.png), the copies
# the README shows; nothing compares
# the two, so a change of artwork never fails a build: run it when the pictures should follow.
include_guard(GLOBAL)

set(GAUGE_PREVIEW_DIR ${CMAKE_BINARY_DIR}/preview)
set(GAUGE_PREVIEW_DOCS_DIR ${PROJECT_SOURCE_DIR}/docs/preview)
set_property(GLOBAL PROPERTY GAUGE_PREVIEW_FILES "")

function(gauge_preview)
  cmake_parse_arguments(P "" "MODULE;TOKEN;SHEET" "FRAMES" ${ARGN})
  if(NOT TARGET ${P_MODULE} OR NOT TARGET panelhost)
    return()
  endif()
  set(outputs "")
  while(P_FRAMES)
    list(POP_FRONT P_FRAMES value label)
    set(png ${GAUGE_PREVIEW_DIR}/${P_MODULE}_${label}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${GAUGE_PREVIEW_DIR}
      COMMAND panelhost render $<TARGET_FILE:${P_MODULE}> --var ${P_TOKEN}=${value} --out ${png}
      DEPENDS panelhost ${P_MODULE}
      COMMENT "Preview ${P_MODULE} at ${label}"
      VERBATIM)
    list(APPEND outputs ${png})
  endwhile()
  set(sheet ${GAUGE_PREVIEW_DIR}/${P_MODULE}_sheet.png)
  add_custom_command(OUTPUT ${sheet}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GAUGE_PREVIEW_DIR}
    COMMAND panelhost sheet $<TARGET_FILE:${P_MODULE}> --var ${P_TOKEN}=${P_SHEET} --out ${sheet}
    DEPENDS panelhost ${P_MODULE}
    COMMENT "Preview sheet of ${P_MODULE}"
    VERBATIM)
  list(APPEND outputs ${sheet})
  set_property(GLOBAL APPEND PROPERTY GAUGE_PREVIEW_FILES ${outputs})
endfunction()

# The calibration of a module: `panelhost calibrate` writes each needle's overlay and plots
# (<name>_<element>_overlay.png, _angle.svg, _values.svg) into build/preview/.
function(gauge_calibration_preview)
  cmake_parse_arguments(P "" "MODULE" "NEEDLES" ${ARGN})
  if(NOT TARGET ${P_MODULE} OR NOT TARGET panelhost)
    return()
  endif()
  set(outputs "")
  foreach(needle ${P_NEEDLES})
    foreach(file overlay.png angle.svg values.svg)
      list(APPEND outputs ${GAUGE_PREVIEW_DIR}/${P_MODULE}_${needle}_${file})
    endforeach()
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND panelhost calibrate $<TARGET_FILE:${P_MODULE}> --strict --quiet --out ${GAUGE_PREVIEW_DIR}
    DEPENDS panelhost ${P_MODULE}
    COMMENT "Calibration of ${P_MODULE}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY GAUGE_PREVIEW_FILES ${outputs})
endfunction()

# Engine speed: 16384 = 100 %; frames at 0, 30, 60 and 100 %, the sheet in 10 % steps.
foreach(rpm "VOK_QB7.rpm.3;206" "VOK_QB7.rpm.4;241")
  list(GET rpm 0 module)
  list(GET rpm 1 token)
  gauge_preview(MODULE ${module} TOKEN ${token}
    FRAMES 0 000pct 4915.2 030pct 9830.4 060pct 16384 100pct
    SHEET 0,1638.4,3276.8,4915.2,6553.6,8192,9830.4,11468.8,13107.2,14745.6,16384)
endforeach()
# Fuel pressure: 4096 per psi; frames at 0, 2, 2.5 and 5 psi, the sheet in 0.5 psi steps.
gauge_preview(MODULE VOK_ZW3.fuel_press TOKEN 150
  FRAMES 0 0.0psi 8192 2.0psi 10240 2.5psi 20480 5.0psi
  SHEET 0,2048,4096,6144,8192,10240,12288,14336,16384,18432,20480)

# The sample panel (docs/panel/twin.json), its modules those of this build.
if(TARGET panelhost AND TARGET VOK_QB7.rpm.3 AND TARGET VOK_QB7.rpm.4 AND TARGET VOK_ZW3.fuel_press)
  file(READ ${PROJECT_SOURCE_DIR}/docs/panel/twin.json twin_panel)
  string(REGEX REPLACE "\\.\\./\\.\\./build/modules/([^\"]+)\\.gau" "$<TARGET_FILE:\\1>" twin_panel "${twin_panel}")
  file(GENERATE OUTPUT ${GAUGE_PREVIEW_DIR}/twin.json CONTENT "${twin_panel}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/panel/twin.json)
  set(twin_png ${GAUGE_PREVIEW_DIR}/twin_panel.png)
  add_custom_command(OUTPUT ${twin_png}
    COMMAND panelhost render ${GAUGE_PREVIEW_DIR}/twin.json --out ${twin_png}
    DEPENDS panelhost VOK_QB7.rpm.3 VOK_QB7.rpm.4 VOK_ZW3.fuel_press ${PROJECT_SOURCE_DIR}/docs/panel/twin.json
    COMMENT "Preview of the sample panel twin.json"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY GAUGE_PREVIEW_FILES ${twin_png})
endif()

gauge_calibration_preview(MODULE VOK_QB7.rpm.3 NEEDLES elem1 elem2)
gauge_calibration_preview(MODULE VOK_QB7.rpm.4 NEEDLES elem1 elem2)
gauge_calibration_preview(MODULE VOK_ZW3.fuel_press NEEDLES elem1)

get_property(preview_files GLOBAL PROPERTY GAUGE_PREVIEW_FILES)
if(preview_files)
  # Part of every build: the main job run by `make` shows them.
  add_custom_target(preview ALL DEPENDS ${preview_files})
  # The README shows one sheet per instrument (the two RPM modules look alike).
  # And the calibration of the main needle and of the fuel needle, with the fuel needle's plot.
  set(docs_files ${GAUGE_PREVIEW_DIR}/VOK_QB7.rpm.3_sheet.png ${GAUGE_PREVIEW_DIR}/VOK_ZW3.fuel_press_sheet.png
    ${GAUGE_PREVIEW_DIR}/VOK_QB7.rpm.3_elem2_overlay.png ${GAUGE_PREVIEW_DIR}/VOK_ZW3.fuel_press_elem1_overlay.png
    ${GAUGE_PREVIEW_DIR}/VOK_ZW3.fuel_press_elem1_angle.svg)
  add_custom_target(preview_docs
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GAUGE_PREVIEW_DOCS_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${docs_files} ${GAUGE_PREVIEW_DOCS_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${GAUGE_PREVIEW_DIR}/twin_panel.png ${PROJECT_SOURCE_DIR}/docs/panel/twin.png
    COMMENT "Copying the previews into docs/preview"
    VERBATIM)
  # Through the target, not the files: the files' rules stay in `preview` alone.
  add_dependencies(preview_docs preview)
endif()
