# Every target of the project builds with these warnings. They are errors
# only with SCALELINK_WERROR (the test command and CI turn it on), so that a
# newer compiler's new warning never stops someone building the library.
option(SCALELINK_WERROR "Treat compiler warnings as errors" OFF)

function(scalelink_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${SCALELINK_WERROR}>:-Werror>)
endfunction()
