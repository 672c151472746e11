# Builds the Debian package with CPack and checks its control fields and
# contents: every expected file, and nothing outside /usr.
cmake_minimum_required(VERSION 3.20)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
get_filename_component(cmake_bin ${CMAKE_COMMAND} DIRECTORY)
find_program(CPACK NAMES cpack HINTS ${cmake_bin} REQUIRED)
run(${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR})
file(GLOB deb ${WORK_DIR}/*.deb)
list(LENGTH deb n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "cpack made ${n} .deb files in ${WORK_DIR}, not one")
endif()

run(${DPKG_DEB} --field ${deb} Package Version Architecture Depends)
if(NOT run_output MATCHES "Package: scalelink\n" OR NOT run_output MATCHES "Version: ${VERSION}\n"
   OR NOT run_output MATCHES "Architecture: [a-z0-9]+\n"
   OR (DEPENDS AND NOT run_output MATCHES "Depends: [^\n]*libc6[^\n]*libstdc\\+\\+6"))
  message(FATAL_ERROR "control fields of ${deb}:\n${run_output}")
endif()

# dpkg-deb -c lists one entry a line, its path last ("./usr/bin/scalectl",
# "./usr/lib/libscalelink.so.1 -> libscalelink.so.1.1.0").
run(${DPKG_DEB} -c ${deb})
set(listing "${run_output}")
string(REPLACE "\n" ";" lines "${listing}")
set(paths "")
foreach(line IN LISTS lines)
  if(line MATCHES " \\./(.*)$")
    string(REGEX REPLACE "/$" "" path "${CMAKE_MATCH_1}")
    list(APPEND paths "${path}")
    if(NOT path STREQUAL "" AND NOT path MATCHES "^usr(/|$)")
      message(FATAL_ERROR "the package installs ${path}, outside /usr")
    endif()
  endif()
endforeach()
string(REPLACE "|" ";" expected "${EXPECTED}")
foreach(want IN LISTS expected)
  if(NOT want IN_LIST paths)
    message(FATAL_ERROR "the package lacks ${want}; it holds:\n${listing}")
  endif()
endforeach()
message(STATUS "${deb}:\n${listing}")
