# SCALELINK_UNITY_TESTS compiles the test program's sources in batches: one
# compiler run then parses GoogleTest and the library's headers once for
# several test files, which is most of the program's build time. The test
# command turns it on; the files listed below keep a compiler run of their
# own, because a file-scope name of theirs is also defined in another file.
option(SCALELINK_UNITY_TESTS "Compile the test program's sources in batches" OFF)

# Paths below tests/, globs allowed. Each record type's test names its
# record's size kSize. GCC 12 at -O3 reports out-of-bounds copies that are
# not there (-Warray-bounds) in the last three when they share a batch.
set(SCALELINK_UNITY_SEPARATE
  records/*_test.cpp
  reliability/line_lifetime_test.cpp reliability/truthful_line_test.cpp
  scalesim/simulator_test.cpp
  registry/frame_family_test.cpp reports/total_report_test.cpp transfer/files_test.cpp)

function(scalelink_unity_tests target)
  if(NOT SCALELINK_UNITY_TESTS OR NOT TARGET ${target})
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  list(TRANSFORM SCALELINK_UNITY_SEPARATE PREPEND ${PROJECT_SOURCE_DIR}/tests/ OUTPUT_VARIABLE globs)
  file(GLOB separate CONFIGURE_DEPENDS ${globs})
  if(separate)
    set_source_files_properties(${separate} TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
