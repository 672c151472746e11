# Installs the build tree into a scratch prefix and moves the tree elsewhere,
# as a user who unpacks it somewhere else would, then builds and runs a small
# C host against it: through find_package, through pkg-config (the README's
# recipe), and with add_subdirectory of the source tree.
cmake_minimum_required(VERSION 3.20)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# The consumer's one line of output names the package's version.
function(expect_host_output what)
  string(STRIP "${run_output}" line)
  if(NOT line MATCHES "^scalelink ${VERSION}: crc 31C3, tare line 5,1\\.234,$")
    message(FATAL_ERROR "${what} consumer printed \"${line}\", not version ${VERSION} and the conversion")
  endif()
  message(STATUS "${what} consumer: ${line}")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(stage ${WORK_DIR}/stage)
set(prefix ${WORK_DIR}/moved/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage})
file(MAKE_DIRECTORY ${WORK_DIR}/moved)
file(RENAME ${stage} ${prefix})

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
separate_arguments(link_flags UNIX_COMMAND "${flags} ${SANITIZE_C_LINK}")
string(REPLACE ";" " " link_flag_text "${link_flags}")

# find_package(scalelink) from a project of its own.
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
    "-DCMAKE_C_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${link_flag_text}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
expect_host_output(find_package)

# pkg-config, with nothing but the search path pointing at the moved tree.
find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is not installed: the pkg-config consumer cannot be checked")
endif()
file(GLOB_RECURSE pc ${prefix}/*/pkgconfig/scalelink.pc)
get_filename_component(pcdir ${pc} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
run(${PKG_CONFIG} --cflags --libs scalelink)
separate_arguments(pkgflags UNIX_COMMAND "${run_output}")
run(${PKG_CONFIG} --variable=libdir scalelink)
string(STRIP "${run_output}" libdir)
run(${PKG_CONFIG} --modversion scalelink)
string(STRIP "${run_output}" pcversion)
run(${C_COMPILER} ${flags} "-DCONSUMER_PACKAGE_VERSION=\"${pcversion}\"" ${CONSUMER_DIR}/main.c
    ${pkgflags} ${link_flags} -Wl,-rpath,${libdir} -o ${WORK_DIR}/consumer-pc)
run(${WORK_DIR}/consumer-pc)
expect_host_output(pkg-config)

# The source tree inside the host's own build, a Debug build as a host's
# usually is: only the library is built. This checks that the tree configures
# and builds as a subdirectory, not the code the compiler makes of it, so
# without optimisation or debug information: the library's sources are most
# of the test's time.
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer-subdir -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0
    -DSCALELINK_SOURCE=${SOURCE_DIR})
# On as many cores as there are, up to 6.
include(ProcessorCount)
ProcessorCount(cores)
if(cores LESS 1 OR cores GREATER 6)
  set(cores 6)
endif()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer-subdir -j${cores})
foreach(part tests tools docs/gen)
  if(EXISTS ${WORK_DIR}/consumer-subdir/scalelink/${part})
    message(FATAL_ERROR "add_subdirectory built ${part} as well as the library")
  endif()
endforeach()
run(${WORK_DIR}/consumer-subdir/consumer)
expect_host_output(add_subdirectory)
