# One CTest test per GoogleTest suite: a test program's short tests run
# suite by suite, each suite in one process, instead of one process per test.
# Starting a test process costs more than most tests (0.3 to 0.5 s of
# processor time under the sanitizers: the runtime, the libraries and the leak
# check at the exit), so with two thousand short tests the processes were a
# fifth of the sanitizer tree's test time. The short suites go further: up to
# KZV_TEST_GROUP_SIZE of them run in one process, as one CTest test named by
# its suites joined with "+" (tools/kzv_test_suites_list.cmake). A suite is
# short unless the seed costs of tools/test_costs name it (a suite of at
# least 3 s in either tree) or one of its tests, or it has a time-out or a
# label of its own.
#
# These suites keep one CTest test per test:
# - the suites named in the seed costs of tools/test_costs (long tests: each
#   one is scheduled on its own, the longest first, so the last minutes are
#   not one suite of long tests on one core);
# - the suites given as SEPARATE (tests that need a fresh process each);
# - disabled tests, listed as disabled as before.
# Each test declares to CTest the share of the processor it uses
# (PROCESSORS, in quarters of a core; tools/test_costs/*_processors.txt, read
# when the program is linked), and make test runs CTest with four times the
# cores: a test that mostly waits for programs running in real time then
# leaves room for others beside it.
# A suite given in TIMEOUTS as <suite>=<seconds> has that CTest time-out on
# its tests (the default is 1500 s); one given in LABELS as <suite>=<label>
# carries that CTest label (ctest -L <label> runs it alone).
# A suite's tests, and the short suites of a group, share the process and its
# scratch folder (tests/test_main.cpp), so they must leave the globals and
# files they change as they found them.
#
# The tests are listed after each build of the program (--gtest_list_tests);
# tools/kzv_test_suites_list.cmake writes the CTest file.

set(KZV_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../tools/kzv_test_suites_list.cmake)
set(KZV_TEST_GROUP_SIZE 12 CACHE STRING "Short GoogleTest suites run in one test process")

# kzv_test_suites(<target> WORKING_DIRECTORY <dir> [SEPARATE <suite>...]
#                 [TIMEOUTS <suite>=<seconds>...] [LABELS <suite>=<label>...])
# kzv_test_processors_file(<var>): the file of the tests' processor shares
# in this tree. A test it does not name counts as one core (4).
set(KZV_TEST_PROCESSORS_DEFAULT 4 CACHE INTERNAL "")
function(kzv_test_processors_file var)
  if(KZV_SANITIZE)
    set(${var} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools/test_costs/sanitized_processors.txt PARENT_SCOPE)
  else()
    set(${var} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools/test_costs/release_processors.txt PARENT_SCOPE)
  endif()
endfunction()

# kzv_test_processors(<test>...): sets PROCESSORS on tests added directly
# (add_test) from the same file.
function(kzv_test_processors)
  kzv_test_processors_file(processors)
  file(STRINGS ${processors} lines REGEX "^[^#]")
  foreach(test IN LISTS ARGN)
    set(value ${KZV_TEST_PROCESSORS_DEFAULT})
    foreach(line IN LISTS lines)
      if(line MATCHES "^([^ ]+) +([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL test)
        set(value ${CMAKE_MATCH_2})
      endif()
    endforeach()
    set_tests_properties(${test} PROPERTIES PROCESSORS ${value})
  endforeach()
endfunction()

function(kzv_test_suites target)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY" "SEPARATE;TIMEOUTS;LABELS" ${ARGN})
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  set(costs ${PROJECT_SOURCE_DIR}/tools/test_costs/release.txt ${PROJECT_SOURCE_DIR}/tools/test_costs/sanitized.txt)
  string(REPLACE ";" "|" separate "${ARG_SEPARATE}")
  string(REPLACE ";" "|" timeouts "${ARG_TIMEOUTS}")
  string(REPLACE ";" "|" labels "${ARG_LABELS}")
  string(REPLACE ";" "|" cost_files "${costs}")
  kzv_test_processors_file(processors)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D "EXE=$<TARGET_FILE:${target}>"
      -D "WORKDIR=${ARG_WORKING_DIRECTORY}"
      -D "OUT=${list_file}"
      -D "SEPARATE=${separate}"
      -D "TIMEOUTS=${timeouts}"
      -D "LABELS=${labels}"
      -D "COSTS=${cost_files}"
      -D "PROCESSORS_FILE=${processors}"
      -D "PROCESSORS_DEFAULT=${KZV_TEST_PROCESSORS_DEFAULT}"
      -D "GROUP_SIZE=${KZV_TEST_GROUP_SIZE}"
      -P ${KZV_TEST_SUITES_SCRIPT}
    BYPRODUCTS ${list_file}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${list_file}\")\n"
    "  include(\"${list_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
