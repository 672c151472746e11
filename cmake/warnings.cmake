# Every target of the project builds with these warnings. They are errors
# only with SCALELINK_WERROR (the test command and CI turn it on), so that a
# newer compiler's new warning never stops someone building the library.
option(SCALELINK_WERROR "Treat compiler warnings as errors" OFF)

# GCC 12 at -O3 reports overlapping copies inside libstdc++'s own string
# concatenation (GCC bug 105329): still shown, but not an error there.
set(SCALELINK_WARNING_EXCEPTIONS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(SCALELINK_WARNING_EXCEPTIONS -Wno-error=restrict)
endif()

function(scalelink_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra
    $<$<BOOL:${SCALELINK_WERROR}>:-Werror ${SCALELINK_WARNING_EXCEPTIONS}>)
endfunction()
