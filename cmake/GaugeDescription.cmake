# add_gauge_description(DIR dir BINARY_DIR dir): a gauge module made from the description
# DIR/gauge.json (docs/writing-a-gauge.md describes the format).
#
# The build runs the description tool (tools/description) on it, which checks the description
# (a refusal is one line FILE:LINE: what is wrong) and writes into BINARY_DIR/generated:
#   dial.bmp, needle_1.bmp ...   the bitmaps, 8-bit palettised (resources 0x1000, 0x2000 ...)
#   gauge_records.cpp            the records: dial, needles, scale tables, needle value routines
#   gauge_identity.h             what the frame learns of the gauge (frame/gauge_module.h)
#   png/                         pictures of the dial and needles, for the eye
# and builds the module from them through the frame, with every C++ file of DIR beside them
# (needle callbacks the description names). The module's name, product name, needle count and
# preview token are read here from the description; the tool reads everything else.
include_guard(GLOBAL)

# The previews of a needle driven over the token range low..high: frames at its ends and middle
# (labels low, mid, high) and a sheet in tenths of the range. Whole ends give exact tenths (one
# decimal); other ends give the two ends only.
function(gauge_description_previews low high frames_var sheet_var)
  set(frames "")
  set(sheet "")
  if(low MATCHES "^-?[0-9]+$" AND high MATCHES "^-?[0-9]+$")
    foreach(k RANGE 10)
      math(EXPR tenths "${low} * 10 + ${k} * (${high} - ${low})")
      gauge_description_tenths(${tenths} value)
      list(APPEND sheet ${value})
      if(k EQUAL 0)
        list(APPEND frames ${value} low)
      elseif(k EQUAL 5)
        list(APPEND frames ${value} mid)
      elseif(k EQUAL 10)
        list(APPEND frames ${value} high)
      endif()
    endforeach()
  elseif(NOT low STREQUAL "" AND NOT high STREQUAL "")
    set(frames ${low} low ${high} high)
    set(sheet ${low} ${high})
  endif()
  list(JOIN sheet "," sheet)
  set(${frames_var} ${frames} PARENT_SCOPE)
  set(${sheet_var} ${sheet} PARENT_SCOPE)
endfunction()
# A whole number of tenths written as a decimal: 905 -> 90.5, 900 -> 90, -5 -> -0.5.
function(gauge_description_tenths tenths var)
  set(sign "")
  if(tenths LESS 0)
    set(sign "-")
    math(EXPR tenths "-(${tenths})")
  endif()
  math(EXPR whole "${tenths} / 10")
  math(EXPR part "${tenths} % 10")
  if(part EQUAL 0)
    set(${var} "${sign}${whole}" PARENT_SCOPE)
  else()
    set(${var} "${sign}${whole}.${part}" PARENT_SCOPE)
  endif()
endfunction()

function(add_gauge_description)
  cmake_parse_arguments(D "" "DIR;BINARY_DIR" "" ${ARGN})
  get_filename_component(folder ${D_DIR} NAME)
  set(description ${D_DIR}/gauge.json)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${description})
  file(READ ${description} text)
  # What configuring needs of the description. A description CMake cannot read still gets a
  # module target named after its folder: building it runs the tool, which names the fault.
  set(name ${folder})
  set(product "${folder} gauge")
  set(needles 1)
  set(token "")
  string(JSON value ERROR_VARIABLE error GET "${text}" name)
  if(NOT error AND value MATCHES "^[A-Za-z0-9_.-]+$")
    set(name ${value})
  endif()
  string(JSON value ERROR_VARIABLE error GET "${text}" product)
  if(NOT error AND NOT value MATCHES "[\"\\\\]")
    set(product "${value}")
  endif()
  string(JSON value ERROR_VARIABLE error LENGTH "${text}" needles)
  if(NOT error AND value GREATER 0 AND value LESS 9)
    set(needles ${value})
  endif()
  string(JSON value ERROR_VARIABLE error GET "${text}" needles 0 drive token)
  string(JSON low ERROR_VARIABLE low_error GET "${text}" needles 0 drive range 0)
  string(JSON high ERROR_VARIABLE high_error GET "${text}" needles 0 drive range 1)
  if(NOT error AND NOT low_error AND NOT high_error AND value MATCHES "^-?[0-9]+$")
    set(token ${value})
  else()
    set(low "")
    set(high "")
  endif()

  set(out ${D_BINARY_DIR}/generated)
  set(bitmaps ${out}/dial.bmp)
  set(bitmap_ids 0x1000 ${out}/dial.bmp)
  foreach(k RANGE 1 ${needles})
    math(EXPR id "0x2000 + ${k} - 1" OUTPUT_FORMAT HEXADECIMAL)
    list(APPEND bitmaps ${out}/needle_${k}.bmp)
    list(APPEND bitmap_ids ${id} ${out}/needle_${k}.bmp)
  endforeach()
  set(sources ${out}/gauge_records.cpp)
  add_custom_command(OUTPUT ${bitmaps} ${sources} ${out}/gauge_identity.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/png
    COMMAND gauge_description ${description} --fonts ${GAUGE_FONT_DIR} --out ${out} --png ${out}/png
    DEPENDS gauge_description ${description}
    COMMENT "Gauge ${name} from its description"
    VERBATIM)
  file(GLOB own_sources CONFIGURE_DEPENDS ${D_DIR}/*.cpp)

  gauge_description_previews("${low}" "${high}" frames sheet)
  add_gauge_module(NAME ${name}
    SOURCES ${sources} ${own_sources}
    INCLUDE_DIRS ${out} ${D_DIR}
    PRODUCT_NAME "${product}"
    BITMAPS ${bitmap_ids}
    NEEDLES ${needles}
    PREVIEW_TOKEN ${token}
    PREVIEW_FRAMES ${frames}
    PREVIEW_SHEET ${sheet})
endfunction()
