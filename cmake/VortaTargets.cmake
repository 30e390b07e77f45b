# Helpers every module uses, so that warnings, exports and tests are set up alike.

# Strict warnings on the project's own code.
function(vorta_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# vorta_test_properties(test timeout): the time limit and the environment every test runs with
# (test data folder, sanitizer settings and suppressions).
# Each test writes its temporary files (gtest's TempDir()) into a folder of its own in the build
# tree, so that the same test of another build (release, asan, tsan) running at the same time on
# the machine cannot overwrite or remove them.
function(vorta_test_properties test timeout)
  set(tmp ${CMAKE_BINARY_DIR}/test-tmp/${test})
  file(MAKE_DIRECTORY ${tmp})
  set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout}
    ENVIRONMENT "TEST_TMPDIR=${tmp}/;VORTA_TEST_DATA=${CMAKE_BINARY_DIR}/testdata;TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan.supp halt_on_error=1;ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

# vorta_test(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
# One test program; tests labelled "concurrency" also run in the tsan build.
function(vorta_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT VORTA_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  vorta_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  vorta_test_properties(${T_NAME} ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    if("concurrency" IN_LIST T_LABELS)
      set_property(GLOBAL APPEND PROPERTY VORTA_CONCURRENCY_TESTS ${T_NAME})
    endif()
  endif()
endfunction()

# The target "vorta_concurrency_tests" builds just what the tsan run needs.
function(vorta_finish_concurrency_target)
  get_property(tests GLOBAL PROPERTY VORTA_CONCURRENCY_TESTS)
  add_custom_target(vorta_concurrency_tests)
  if(tests)
    add_dependencies(vorta_concurrency_tests ${tests})
  endif()
endfunction()
