# windows/exports.cmake on small .def files: the 64-bit export table and
# both import tables it writes, and the lines it must refuse.
#   cmake -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch folder> -P def_generation_test.cmake
# (with -DCASE_DEF=<file> -DPOINTER_SIZE=4|8 it only runs the generator on
# that file, for the refusal cases below).
cmake_minimum_required(VERSION 3.20)
include(${SOURCE_DIR}/windows/exports.cmake)

if(DEFINED CASE_DEF)
  scalelink_windows_exports(${CASE_DEF} ${POINTER_SIZE} ${WORK_DIR} def import_def)
  return()
endif()

set(failures "")
function(expect_file what path want)
  file(READ ${path} got)
  string(REGEX REPLACE "^; Generated from [^\n]*\n" "" got "${got}")
  if(NOT got STREQUAL want)
    set(failures "${failures}\n${what}:\n--- got\n${got}--- want\n${want}" PARENT_SCOPE)
  endif()
endfunction()

# Every form of line: a bare name bound to a __stdcall symbol, a decorated
# C++ name, ReplaceString's C++ symbol, a name without "=", a comment after
# an entry, spaces around "=", and Windows line ends.
file(MAKE_DIRECTORY ${WORK_DIR})
string(CONCAT def
  "; exports of the test\r\n"
  "LIBRARY scalelink.dll\r\n"
  "EXPORTS\r\n"
  "    CalcCRC16 = CalcCRC16@8\r\n"
  "    ?BinToStrTare@@YGHPBXKPADKPBD@Z = BinToStrTare@20 ; a converter\r\n"
  "    ?ReplaceString@@YG?AV?$basic_string@DU?$char_traits@D@std@@V?$allocator@D@2@@std@@V12@00@Z = _Z13ReplaceStringNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES4_S4_@72\r\n"
  "    scalelink_version\r\n"
  "\r\n"
  "    scalelink_last_error=scalelink_last_error@8\r\n")
file(WRITE ${WORK_DIR}/forms.def "${def}")

scalelink_windows_exports(${WORK_DIR}/forms.def 8 ${WORK_DIR} def64 import64)
expect_file("64-bit export table" ${def64} [[
LIBRARY scalelink.dll
EXPORTS
    CalcCRC16
    BinToStrTare
    ReplaceString = _Z13ReplaceStringNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES4_S4_
    scalelink_version
    scalelink_last_error
]])
expect_file("64-bit import library" ${import64} [[
LIBRARY scalelink.dll
EXPORTS
    CalcCRC16
    BinToStrTare
    _Z13ReplaceStringNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES4_S4_ == ReplaceString
    scalelink_version
    scalelink_last_error
]])

scalelink_windows_exports(${WORK_DIR}/forms.def 4 ${WORK_DIR} def32 import32)
if(NOT def32 STREQUAL "${WORK_DIR}/forms.def")
  string(APPEND failures "\nthe 32-bit DLL links with ${def32}, not the .def itself")
endif()
expect_file("32-bit import library" ${import32} [[
LIBRARY scalelink.dll
EXPORTS
    CalcCRC16@8 == CalcCRC16
    BinToStrTare@20 == ?BinToStrTare@@YGHPBXKPADKPBD@Z
    _Z13ReplaceStringNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES4_S4_@72 == ?ReplaceString@@YG?AV?$basic_string@DU?$char_traits@D@std@@V?$allocator@D@2@@std@@V12@00@Z
    scalelink_version == scalelink_version
    scalelink_last_error@8 == scalelink_last_error
]])

# Files the generator must refuse rather than drop or double an export:
# name | pointer size | text after "LIBRARY scalelink.dll\nEXPORTS\n" (or whole file) | message
set(refusals
  "two exports with one plain name|8|    ?Foo@@YGHH@Z = Foo@4\n    Foo = Foo@4\n|two exports have the plain name Foo"
  "an entry with two =|4|    A = B = C\n|cannot read the line"
  "an ordinal|8|    A = A@4 @12\n|cannot read the line"
  "no LIBRARY line|8|EXPORTS\n    A\n|no LIBRARY line"
  "an entry before EXPORTS|8|LIBRARY scalelink.dll\n    A\nEXPORTS\n|cannot read the line")
foreach(row IN LISTS refusals)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 size)
  list(GET row 2 text)
  list(GET row 3 message)
  string(REPLACE "\\n" "\n" text "${text}")
  if(NOT text MATCHES "^(EXPORTS|LIBRARY)")
    set(text "LIBRARY scalelink.dll\nEXPORTS\n${text}")
  endif()
  file(WRITE ${WORK_DIR}/refused.def "${text}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DWORK_DIR=${WORK_DIR}
            -DCASE_DEF=${WORK_DIR}/refused.def -DPOINTER_SIZE=${size} -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long messages; compare them as one line.
  string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
  if(rc EQUAL 0 OR NOT err MATCHES "${message}")
    string(APPEND failures "\n${name}: exit ${rc}, want a failure saying \"${message}\"\n${err}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "the generated export tables are right, and the bad files refused")
