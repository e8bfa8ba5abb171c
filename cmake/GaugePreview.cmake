# Previews: every shipped module drawn by panelhost at a few values, and a contact sheet across
# its range, into build/preview/. Part of the main job (`make`).
#
#   gauge_preview(MODULE name TOKEN t FRAMES value label ... SHEET v1,v2,...)
#     build/preview/<name>_<label>.png for each value, build/preview/<name>_sheet.png
#
# `preview_docs` copies them into docs/preview/, the copies the README shows; nothing compares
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

get_property(preview_files GLOBAL PROPERTY GAUGE_PREVIEW_FILES)
if(preview_files)
  # Part of every build: the main job run by `make` shows them.
  add_custom_target(preview ALL DEPENDS ${preview_files})
  # The README shows one sheet per instrument (the two RPM modules look alike).
  set(docs_files ${GAUGE_PREVIEW_DIR}/VOK_QB7.rpm.3_sheet.png ${GAUGE_PREVIEW_DIR}/VOK_ZW3.fuel_press_sheet.png)
  add_custom_target(preview_docs
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GAUGE_PREVIEW_DOCS_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${docs_files} ${GAUGE_PREVIEW_DOCS_DIR}
    COMMENT "Copying the previews into docs/preview"
    VERBATIM)
  # Through the target, not the files: the files' rules stay in `preview` alone.
  add_dependencies(preview_docs preview)
endif()
