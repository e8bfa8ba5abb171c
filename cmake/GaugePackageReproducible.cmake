# Makes the release zip's bytes depend on the packaged files' contents only. CPack runs this
# script twice:
#   - before packing (CPACK_PRE_BUILD_SCRIPTS): SHA256SUMS (the checksum of every staged file, in
#     the format of `sha256sum -c`) is written into the package's top directory, then every staged
#     file and directory gets one time stamp, SOURCE_DATE_EPOCH if set, else a fixed date;
#   - after packing (CPACK_POST_BUILD_SCRIPTS, CPACK_PACKAGE_FILES set): CPack's own zip also
#     records each file's change time and takes the files in directory order, so the zip is
#     written again with `zip`, files in sorted order, without extra attributes (-X).
# CPack runs in UTC (see GaugePackaging.cmake): zip's DOS times are local times.
set(staging "${CPACK_TEMPORARY_DIRECTORY}")

if(NOT DEFINED CPACK_PACKAGE_FILES)
  file(REMOVE ${staging}/SHA256SUMS)
  file(GLOB_RECURSE staged_files LIST_DIRECTORIES false RELATIVE "${staging}" "${staging}/*")
  list(SORT staged_files)
  set(sums "")
  foreach(f ${staged_files})
    file(SHA256 "${staging}/${f}" sum)
    string(APPEND sums "${sum}  ${f}\n")
  endforeach()
  file(WRITE ${staging}/SHA256SUMS "${sums}")
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT epoch MATCHES "^[0-9]+$")
    set(epoch ${CPACK_GAUGE_DEFAULT_EPOCH})
  endif()
  find_program(touch_program touch)
  if(NOT touch_program)
    message(WARNING "no touch program: the package keeps the build's time stamps")
    return()
  endif()
  file(GLOB_RECURSE staged LIST_DIRECTORIES true "${staging}/*")
  foreach(path ${staging} ${staged})
    execute_process(COMMAND ${touch_program} -h -d @${epoch} ${path} RESULT_VARIABLE failed)
    if(failed)
      message(WARNING "could not set the time stamp of ${path}")
    endif()
  endforeach()
  return()
endif()

find_program(zip_program zip)
if(NOT zip_program)
  message(WARNING "no zip program (Debian package zip): the package is CPack's own, not reproducible")
  return()
endif()
# The staging directory is the package's top-level directory.
get_filename_component(top "${staging}" NAME)
get_filename_component(parent "${staging}" DIRECTORY)
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${parent}" "${staging}/*")
list(SORT entries)
foreach(package ${CPACK_PACKAGE_FILES})
  file(REMOVE ${package})
  execute_process(COMMAND ${zip_program} -X -q -9 ${package} ${top} ${entries}
    WORKING_DIRECTORY "${parent}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "zip could not write ${package}")
  endif()
endforeach()
