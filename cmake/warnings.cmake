# Every target of the project builds with these warnings, as errors.
function(scalelink_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
