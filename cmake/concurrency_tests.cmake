# scalelink_concurrency_tests: only the test files that mention Concurrency
# (the suites and tests named so), in a program of their own with the test
# program's settings and the programs it runs. The ThreadSanitizer step runs
# only those tests, so it builds this instead of the whole test program. Not
# part of `all`.
function(scalelink_concurrency_tests from)
  if(NOT TARGET ${from})
    return()
  endif()
  get_target_property(sources ${from} SOURCES)
  get_target_property(dir ${from} SOURCE_DIR)
  set(picked)
  foreach(source IN LISTS sources)
    if(NOT IS_ABSOLUTE ${source})
      set(source ${dir}/${source})
    endif()
    file(STRINGS ${source} suites REGEX "Concurrency")
    if(suites)
      list(APPEND picked ${source})
    endif()
  endforeach()
  if(NOT picked)
    return()
  endif()
  # GoogleTest's imported targets belong to the directory that found them.
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
  add_executable(scalelink_concurrency_tests EXCLUDE_FROM_ALL ${picked})
  foreach(property LINK_LIBRARIES INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    get_target_property(value ${from} ${property})
    if(value)
      set_property(TARGET scalelink_concurrency_tests PROPERTY ${property} "${value}")
    endif()
  endforeach()
  # The programs the tests run (scalectl, scalesim).
  get_target_property(programs ${from} MANUALLY_ADDED_DEPENDENCIES)
  if(programs)
    add_dependencies(scalelink_concurrency_tests ${programs})
  endif()
  set_target_properties(scalelink_concurrency_tests PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
endfunction()
