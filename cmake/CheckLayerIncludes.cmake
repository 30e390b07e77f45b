# Build-time check of the extension's layers (cmake -P): every `#include "<layer>/..."` (or
# `<layer>/...` in angle brackets, which the include path resolves alike) of the files below DIR
# must name LAYER itself or a layer it declares (ALLOWED, the closure of its DEPENDS in ext/CMakeLists.txt), no file may name a stream parser header other than
# ZStreamParser.h, and the extension's headers are named by their path from ext/ (a bare name of a
# header beside the file, or a "../" path, would step around the rule). Lines of ALLOWANCES ("<file from ext/> <included path> <owner>: <why>") let a
# known include through until it is removed; a line whose include is gone fails too, so that the
# list stays what the tree still needs. With STAMP the file is touched when everything is in order.
#
#   cmake -DLAYER=live -DDIR=ext/live -DEXT_ROOT=ext -DALLOWED="live;stream;core"
#         -DLAYERS="core;stream;live;..." -DPARSER_HEADERS="H264ParserLib.h" -DALLOWANCES=file
#         [-DSTAMP=file] -P CheckLayerIncludes.cmake
cmake_minimum_required(VERSION 3.20)
foreach(var LAYER DIR EXT_ROOT ALLOWED LAYERS ALLOWANCES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckLayerIncludes: ${var} is not set")
  endif()
endforeach()

# The allowances of this layer: entries "<file>|<include>", with the whole line for messages.
set(allowed_pairs "")
if(EXISTS "${ALLOWANCES}")
  file(STRINGS "${ALLOWANCES}" allowance_lines)
  foreach(line IN LISTS allowance_lines)
    if(line MATCHES "^[ \t]*(#|$)")
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]*([^ \t]+)[ \t]+([^ \t]+)[ \t]+[^ \t]")
      message(FATAL_ERROR "${ALLOWANCES}: cannot read \"${line}\" (<file from ext/> <included path> <owner>: <why>)")
    endif()
    set(file_of_line "${CMAKE_MATCH_1}")
    set(include_of_line "${CMAKE_MATCH_2}")
    if(file_of_line MATCHES "^${LAYER}/")
      list(APPEND allowed_pairs "${file_of_line}|${include_of_line}")
    endif()
  endforeach()
endif()
set(used_pairs "")

list(JOIN ALLOWED ", " allowed_text)
get_filename_component(tree_root "${EXT_ROOT}/.." ABSOLUTE)
file(RELATIVE_PATH allowances_name "${tree_root}" "${ALLOWANCES}")
set(errors "")
file(GLOB_RECURSE sources LIST_DIRECTORIES false "${DIR}/*.h" "${DIR}/*.cpp" "${DIR}/*.c")
list(SORT sources)
foreach(source IN LISTS sources)
  file(RELATIVE_PATH rel "${EXT_ROOT}" "${source}")
  file(STRINGS "${source}" include_lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
  foreach(line IN LISTS include_lines)
    string(REGEX MATCH "[\"<]([^\">]+)[\">]" _ "${line}")
    set(included "${CMAKE_MATCH_1}")
    set(fault "")
    get_filename_component(source_dir "${source}" DIRECTORY)
    # The extension's root and the parser's headers are on the include path, so an angle-bracket
    # include reaches them as well: one that names a file below ext/ or a parser header is checked
    # like a quoted one. Any other is a platform or system header.
    if(line MATCHES "include[ \t]*<" AND NOT EXISTS "${EXT_ROOT}/${included}" AND NOT included IN_LIST PARSER_HEADERS)
      continue()
    endif()
    if(included MATCHES "(^|/)\\.\\.?/")
      set(fault "name the extension's headers by their path from ext/, not relative to the file")
    elseif(NOT included MATCHES "/" AND EXISTS "${source_dir}/${included}")
      file(RELATIVE_PATH by_path "${EXT_ROOT}" "${source_dir}/${included}")
      set(fault "name the extension's headers by their path from ext/ (\"${by_path}\")")
    elseif(included MATCHES "^([^/]+)/")
      set(target_layer "${CMAKE_MATCH_1}")
      if(target_layer IN_LIST LAYERS AND NOT target_layer IN_LIST ALLOWED)
        set(fault "layer ${LAYER} may include only ${allowed_text} (its DEPENDS in ext/CMakeLists.txt); reach ${target_layer} through the exports, the stream layer or an interface in core")
      endif()
    elseif(included IN_LIST PARSER_HEADERS)
      set(fault "the extension reaches the stream parser only through ZStreamParser.h")
    endif()
    if(fault STREQUAL "")
      continue()
    endif()
    if("${rel}|${included}" IN_LIST allowed_pairs)
      list(APPEND used_pairs "${rel}|${included}")
    else()
      string(APPEND errors "  ext/${rel} includes \"${included}\": ${fault}\n")
    endif()
  endforeach()
endforeach()

foreach(pair IN LISTS allowed_pairs)
  if(NOT pair IN_LIST used_pairs)
    string(REPLACE "|" " " entry "${pair}")
    string(APPEND errors "  ${allowances_name}: \"${entry}\" is allowed but no longer needed: remove its line\n")
  endif()
endforeach()

if(NOT errors STREQUAL "")
  message(FATAL_ERROR "Undeclared include in the extension's layer ${LAYER}:\n${errors}")
endif()
if(DEFINED STAMP)
  file(TOUCH "${STAMP}")
endif()
