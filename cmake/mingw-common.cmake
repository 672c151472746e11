# The part of the mingw-w64 toolchain files that both targets share; the
# including file sets CMAKE_SYSTEM_PROCESSOR and the default tool prefix.
set(CMAKE_SYSTEM_NAME Windows)

set(SCALELINK_MINGW_PREFIX ${SCALELINK_MINGW_DEFAULT_PREFIX} CACHE STRING "Prefix of the mingw-w64 tools")

# The posix thread model gives the full C++ thread library; it is linked
# statically, so the DLL still needs no runtime DLL of the toolchain.
find_program(SCALELINK_MINGW_CXX NAMES ${SCALELINK_MINGW_PREFIX}-g++-posix ${SCALELINK_MINGW_PREFIX}-g++)
find_program(SCALELINK_MINGW_CC NAMES ${SCALELINK_MINGW_PREFIX}-gcc-posix ${SCALELINK_MINGW_PREFIX}-gcc)
set(CMAKE_C_COMPILER ${SCALELINK_MINGW_CC})
set(CMAKE_CXX_COMPILER ${SCALELINK_MINGW_CXX})
set(CMAKE_RC_COMPILER ${SCALELINK_MINGW_PREFIX}-windres)
find_program(CMAKE_DLLTOOL NAMES ${SCALELINK_MINGW_PREFIX}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${SCALELINK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
