# Installs the build tree into a scratch prefix, then builds and runs a tiny
# C consumer against it, once through find_package and once through pkg-config.
cmake_minimum_required(VERSION 3.20)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(pattern include/scalelink.h */libscalelink.so */cmake/scalelink/scalelinkConfig.cmake
                */cmake/scalelink/scalelinkConfigVersion.cmake */pkgconfig/scalelink.pc)
  file(GLOB_RECURSE found ${prefix}/${pattern})
  if(NOT found)
    message(FATAL_ERROR "the install tree has no ${pattern}")
  endif()
endforeach()

set(flags "")
if(SANITIZE)
  # A sanitized library needs its runtime in the program too.
  set(flags "-fsanitize=${SANITIZE}")
endif()

# find_package(scalelink) from a project of its own.
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
    "-DCMAKE_C_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
message(STATUS "find_package consumer: ${run_output}")

# pkg-config, with the prefix moved to where the tree was installed.
find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(NOT PKG_CONFIG)
  message(STATUS "pkg-config is not installed: its half of the check is skipped")
  return()
endif()
file(GLOB_RECURSE pc ${prefix}/*/pkgconfig/scalelink.pc)
get_filename_component(pcdir ${pc} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
run(${PKG_CONFIG} --define-variable=prefix=${prefix} --cflags --libs scalelink)
string(STRIP "${run_output}" pkgflags)
separate_arguments(pkgflags UNIX_COMMAND "${pkgflags}")
get_filename_component(libdir ${pcdir} DIRECTORY)
run(${C_COMPILER} ${flags} ${CONSUMER_DIR}/main.c ${pkgflags} -Wl,-rpath,${libdir}
    -o ${WORK_DIR}/consumer-pc)
run(${WORK_DIR}/consumer-pc)
message(STATUS "pkg-config consumer: ${run_output}")
