# Test of cmake/CheckLayerIncludes.cmake (cmake -DCHECK=... -DWORK=dir -P): one small extension
# tree per case, checked as the build checks the layer live (which builds on stream and core).
cmake_minimum_required(VERSION 3.20)
set(layers core stream live record)
set(failures "")

# check_case(name files allowances expect_ok expect_text): files are "path=content" pairs below ext/.
function(check_case name files allowances expect_ok expect_text)
  set(root ${WORK}/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/ext/live)
  foreach(entry IN LISTS files)
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} path)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${entry}" ${from} -1 content)
    string(REPLACE "\\n" "\n" content "${content}")
    file(WRITE ${root}/ext/${path} "${content}\n")
  endforeach()
  file(WRITE ${root}/allowances.txt "# known includes\n${allowances}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DLAYER=live -DDIR=${root}/ext/live -DEXT_ROOT=${root}/ext
    "-DALLOWED=live;stream;core" "-DLAYERS=${layers}" -DPARSER_HEADERS=H264ParserLib.h
    -DALLOWANCES=${root}/allowances.txt -DSTAMP=${root}/stamp -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(ok FALSE)
  if(rc EQUAL 0)
    set(ok TRUE)
  endif()
  if(NOT ok STREQUAL expect_ok)
    set(failures "${failures}\n${name}: passed=${ok}, expected ${expect_ok}; output:\n${out}" PARENT_SCOPE)
  elseif(NOT expect_text STREQUAL "" AND NOT out MATCHES "${expect_text}")
    set(failures "${failures}\n${name}: output lacks \"${expect_text}\":\n${out}" PARENT_SCOPE)
  elseif(ok AND NOT EXISTS ${root}/stamp)
    set(failures "${failures}\n${name}: passed without touching the stamp" PARENT_SCOPE)
  elseif(NOT ok AND EXISTS ${root}/stamp)
    set(failures "${failures}\n${name}: failed but touched the stamp" PARENT_SCOPE)
  endif()
endfunction()

# Its own folder, the layers it declares, the platform and system headers pass.
check_case(declared
  "live/A.cpp=#include \"live/A.h\"\\n#include \"stream/Packaging.h\"\\n  #  include \"core/PDLLVortaExt.h\"\\n#include \"Vorta_Core.h\"\\n#include <record/x.h>;live/tests/t.cpp=#include \"core/tests/ExtClockTest.h\""
  "" TRUE "")
# A family including another family fails, naming the file, the include and what live may reach;
# one in the family's tests too.
check_case(family_to_family "live/A.cpp=#include \"stream/Packaging.h\"\\n#include \"record/DownloadInfo.h\""
  "" FALSE "ext/live/A.cpp includes \"record/DownloadInfo.h\": layer live may include only live, stream, core")
check_case(family_test_to_family "live/tests/t.cpp=#include \"record/tests/RecordTestPlatform.h\""
  "" FALSE "ext/live/tests/t.cpp includes \"record/tests/RecordTestPlatform.h\"")
# Every fault is reported, not only the first.
check_case(all_reported "live/A.cpp=#include \"record/A.h\";live/B.h=#include \"record/B.h\""
  "" FALSE "live/A.cpp includes \"record/A.h\".*live/B.h includes \"record/B.h\"")
# A parser header other than ZStreamParser.h fails; ZStreamParser.h passes.
check_case(parser_internal "live/A.cpp=#include \"ZStreamParser.h\"\\n#include \"H264ParserLib.h\""
  "" FALSE "ext/live/A.cpp includes \"H264ParserLib.h\": the extension reaches the stream parser only through ZStreamParser.h")
# Naming a header around the rule: by a path relative to the file, through a declared layer's
# folder and back out of it, or bare beside it.
check_case(relative_path "live/A.cpp=#include \"../record/DownloadInfo.h\"\n#include \"./B.h\"\n#include \"stream/../record/DownloadInfo.h\";live/B.h=// B"
  "" FALSE "A.cpp includes \"../record/DownloadInfo.h\": name the extension's headers by their path from ext/.*A.cpp includes \"./B.h\".*A.cpp includes \"stream/../record/DownloadInfo.h\": name the extension's headers by their path from ext/")
check_case(bare_name "live/A.cpp=#include \"B.h\";live/B.h=// B"
  "" FALSE "A.cpp includes \"B.h\": name the extension's headers by their path from ext/ [(]\"live/B.h\"[)]")
# Angle brackets reach the same headers (ext/ and the parser's headers are on the include path):
# a family's header or a parser header named so fails as well; <record/x.h> above, which names no
# file of the tree, is a system header and passes.
check_case(angle_brackets "live/A.cpp=#include <record/DownloadInfo.h>\\n#include <H264ParserLib.h>;record/DownloadInfo.h=// D"
  "" FALSE "ext/live/A.cpp includes \"record/DownloadInfo.h\": layer live may include only.*ext/live/A.cpp includes \"H264ParserLib.h\": the extension reaches")
# An allowed include passes; the allowance is exact (another file or another header still fails).
check_case(allowed "live/A.cpp=#include \"record/DownloadInfo.h\""
  "live/A.cpp record/DownloadInfo.h archsvc2: moves\n" TRUE "")
check_case(allowance_is_exact "live/A.cpp=#include \"record/DownloadInfo.h\"\\n#include \"record/FileCut.h\";live/B.cpp=#include \"record/DownloadInfo.h\""
  "live/A.cpp record/DownloadInfo.h archsvc2: moves\n" FALSE "live/A.cpp includes \"record/FileCut.h\".*live/B.cpp includes \"record/DownloadInfo.h\"")
# An allowance whose include is gone fails, so that the list shrinks with the tree; allowances of
# other layers are left to their own check.
check_case(stale_allowance "live/A.cpp=#include \"stream/Packaging.h\""
  "live/A.cpp record/DownloadInfo.h archsvc2: moves\nrecord/B.cpp live/A.h archpipe: moves\n" FALSE
  "\"live/A.cpp record/DownloadInfo.h\" is allowed but no longer needed")
check_case(other_layers_allowance "live/A.cpp=#include \"stream/Packaging.h\""
  "record/B.cpp live/A.h archpipe: moves\n" TRUE "")
# A line without owner and reason is refused.
check_case(allowance_without_owner "live/A.cpp=#include \"record/DownloadInfo.h\""
  "live/A.cpp record/DownloadInfo.h\n" FALSE "cannot read")

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "CheckLayerIncludes:${failures}")
endif()
message(STATUS "CheckLayerIncludes: all cases as expected")
