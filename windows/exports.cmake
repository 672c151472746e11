# The export tables of the Windows DLLs and their import libraries, all read
# from windows/scalelink.def, the one list of exported names.
#
# scalelink.def binds each exported name to the __stdcall symbol behind it
# ("?BinToStrTare@@YGHPBXKPADKPBD@Z = BinToStrTare@20", "CalcCRC16 =
# CalcCRC16@8"). The 32-bit DLL links with it as it is. The 64-bit DLL
# exports every function under its plain C name instead: the decorated names
# encode 32-bit types and a calling convention that x64 does not have, and
# on x64 a symbol carries no @N suffix. So there "BinToStrTare" is exported
# as itself and ReplaceString under its plain name, bound to its C++ symbol.
#
# An import library names, for each export, the symbol a host calls and the
# exported name it binds to; dlltool makes it from a .def with
# "SYMBOL == EXPORTED NAME" lines. (The linker's own import library would
# name the symbols after the exported names, which a host built with
# include/scalelink.h never calls.)

# Rewrites a file only when its text changes, so that configuring again does
# not relink the DLL.
function(scalelink_write_if_changed path text)
  file(WRITE ${path}.new "${text}")
  configure_file(${path}.new ${path} COPYONLY)
  file(REMOVE ${path}.new)
endfunction()

# scalelink_windows_exports(SOURCE POINTER_SIZE DIR OUT_DEF OUT_IMPORT_DEF)
#   writes to DIR the .def that links the DLL of that pointer size (4 or 8)
#   and the one for its import library, and sets OUT_DEF and OUT_IMPORT_DEF
#   to their paths. A line of SOURCE that is not a name or "NAME = SYMBOL"
#   stops the configuration, so that no export is dropped unnoticed.
function(scalelink_windows_exports source pointer_size dir out_def out_import_def)
  file(READ ${source} content)
  # ';' starts a comment; no name contains one.
  string(REGEX REPLACE ";[^\n]*" "" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")

  set(library "")
  set(in_exports FALSE)
  set(names "")
  set(link_entries "")
  set(import_entries "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t\r]+$" "" line "${line}")
    if(line STREQUAL "")
      continue()
    elseif(line MATCHES "^LIBRARY[ \t]+([^ \t]+)$")
      set(library ${CMAKE_MATCH_1})
      continue()
    elseif(line STREQUAL "EXPORTS")
      set(in_exports TRUE)
      continue()
    elseif(NOT in_exports OR NOT line MATCHES "^[ \t]+([^ \t=]+)([ \t]*=[ \t]*([^ \t=]+))?$")
      message(FATAL_ERROR "${source}: cannot read the line \"${line}\"")
    endif()
    set(exported "${CMAKE_MATCH_1}")
    set(symbol "${CMAKE_MATCH_3}")
    if(symbol STREQUAL "")
      set(symbol "${exported}")
    endif()

    if(pointer_size EQUAL 4)
      string(APPEND import_entries "    ${symbol} == ${exported}\n")
      continue()
    endif()
    # The plain name: the function's name out of a decorated C++ name, and
    # any @N suffix of a __stdcall name dropped, from the name and the symbol.
    if(exported MATCHES "^\\?([^@]+)@")
      set(exported ${CMAKE_MATCH_1})
    endif()
    string(REGEX REPLACE "@[0-9]+$" "" exported "${exported}")
    string(REGEX REPLACE "@[0-9]+$" "" symbol "${symbol}")
    if(exported IN_LIST names)
      message(FATAL_ERROR "${source}: two exports have the plain name ${exported}")
    endif()
    list(APPEND names ${exported})
    if(exported STREQUAL symbol)
      string(APPEND link_entries "    ${exported}\n")
      string(APPEND import_entries "    ${exported}\n")
    else()
      string(APPEND link_entries "    ${exported} = ${symbol}\n")
      string(APPEND import_entries "    ${symbol} == ${exported}\n")
    endif()
  endforeach()
  if(library STREQUAL "")
    message(FATAL_ERROR "${source}: no LIBRARY line")
  endif()

  set(head "; Generated from ${source}.\nLIBRARY ${library}\nEXPORTS\n")
  if(pointer_size EQUAL 4)
    set(link_def ${source})
  else()
    set(link_def ${dir}/scalelink-x64.def)
    scalelink_write_if_changed(${link_def} "${head}${link_entries}")
  endif()
  set(import_def ${dir}/scalelink-import.def)
  scalelink_write_if_changed(${import_def} "${head}${import_entries}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  set(${out_def} ${link_def} PARENT_SCOPE)
  set(${out_import_def} ${import_def} PARENT_SCOPE)
endfunction()
