# Previews: every module the build found, drawn by panelhost at a few values, and a contact
# sheet across its range, into build/preview/. Part of the main job (`make`).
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
  set_property(GLOBAL APPEND PROPERTY GAUGE_PREVIEW_FILES_${P_MODULE} ${outputs})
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
  set_property(GLOBAL APPEND PROPERTY GAUGE_PREVIEW_FILES_${P_MODULE} ${outputs})
endfunction()

# Every module the build found, drawn as it declares (add_gauge_module's PREVIEW_TOKEN,
# PREVIEW_FRAMES, PREVIEW_SHEET and NEEDLES): its frames and sheet when it names a token, the
# calibration of each needle.
get_property(preview_modules GLOBAL PROPERTY GAUGE_MODULES)
set(docs_files "")
set(preview_targets "")
foreach(module ${preview_modules})
  get_target_property(token ${module} GAUGE_PREVIEW_TOKEN)
  get_target_property(frames ${module} GAUGE_PREVIEW_FRAMES)
  get_target_property(sheet ${module} GAUGE_PREVIEW_SHEET)
  get_target_property(needles ${module} GAUGE_NEEDLES)
  get_target_property(docs ${module} GAUGE_DOCS_PREVIEWS)
  if(token AND frames AND sheet)
    gauge_preview(MODULE ${module} TOKEN ${token} FRAMES ${frames} SHEET ${sheet})
  endif()
  if(needles)
    set(elements "")
    foreach(k RANGE 1 ${needles})
      list(APPEND elements elem${k})
    endforeach()
    gauge_calibration_preview(MODULE ${module} NEEDLES ${elements})
  endif()
  foreach(file ${docs})
    list(APPEND docs_files ${GAUGE_PREVIEW_DIR}/${module}_${file})
  endforeach()
  # preview_NAME: one module's pictures alone (`preview` makes them all through these targets).
  get_property(module_files GLOBAL PROPERTY GAUGE_PREVIEW_FILES_${module})
  if(module_files)
    add_custom_target(preview_${module} DEPENDS ${module_files})
    list(APPEND preview_targets preview_${module})
  endif()
endforeach()

# The sample panel (docs/panel/twin.json), its modules those of this build: drawn when the build
# has every module it names.
file(READ ${PROJECT_SOURCE_DIR}/docs/panel/twin.json twin_panel)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/panel/twin.json)
string(REGEX MATCHALL "\\.\\./\\.\\./build/modules/[^\"]+\\.gau" twin_modules "${twin_panel}")
list(TRANSFORM twin_modules REPLACE "^.*/([^/]+)\\.gau$" "\\1")
list(REMOVE_DUPLICATES twin_modules)
set(twin_complete ${twin_modules})
foreach(module ${twin_modules})
  if(NOT TARGET ${module})
    set(twin_complete "")
  endif()
endforeach()
if(TARGET panelhost AND twin_complete)
  string(REGEX REPLACE "\\.\\./\\.\\./build/modules/([^\"]+)\\.gau" "$<TARGET_FILE:\\1>" twin_panel "${twin_panel}")
  file(GENERATE OUTPUT ${GAUGE_PREVIEW_DIR}/twin.json CONTENT "${twin_panel}")
  set(twin_png ${GAUGE_PREVIEW_DIR}/twin_panel.png)
  add_custom_command(OUTPUT ${twin_png}
    COMMAND panelhost render ${GAUGE_PREVIEW_DIR}/twin.json --out ${twin_png}
    DEPENDS panelhost ${twin_modules} ${PROJECT_SOURCE_DIR}/docs/panel/twin.json
    COMMENT "Preview of the sample panel twin.json"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY GAUGE_PREVIEW_FILES ${twin_png})
  add_custom_target(preview_twin_panel DEPENDS ${twin_png})
  list(APPEND preview_targets preview_twin_panel)
endif()

get_property(preview_files GLOBAL PROPERTY GAUGE_PREVIEW_FILES)
if(preview_files)
  # Part of every build: the main job run by `make` shows them.
  # Through the targets, not the files: each file's rule stays in its own target alone.
  add_custom_target(preview ALL)
  add_dependencies(preview ${preview_targets})
  # The pictures the README shows: those each module names in DOCS_PREVIEWS.
  add_custom_target(preview_docs
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GAUGE_PREVIEW_DOCS_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${docs_files} ${GAUGE_PREVIEW_DOCS_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${GAUGE_PREVIEW_DIR}/twin_panel.png ${PROJECT_SOURCE_DIR}/docs/panel/twin.png
    COMMENT "Copying the previews into docs/preview"
    VERBATIM)
  # Through the target, not the files: the files' rules stay in `preview` alone.
  add_dependencies(preview_docs preview)
endif()
