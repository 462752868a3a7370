# Writes the CTest file of one test program (cmake/kzv_test_suites.cmake):
# one test per group of short suites (below), per suite for the suites named
# in the seed costs by their suite's name, or per test for the suites whose
# tests are named there or that are given in SEPARATE, and a disabled entry
# per disabled test; the suites named in
# TIMEOUTS (<suite>=<seconds>) get that time-out on their tests and those in
# LABELS (<suite>=<label>) that label; every test gets its PROCESSORS from
# PROCESSORS_FILE (lines "<suite or Suite.Test> <quarters of a core>"), or
# PROCESSORS_DEFAULT.
#
#   cmake -D EXE=<program> -D WORKDIR=<folder> -D OUT=<file>
#         -D SEPARATE=<suite>|... -D TIMEOUTS=<suite>=<seconds>|...
#         -D LABELS=<suite>=<label>|...
#         -D COSTS=<seed file>|... -D PROCESSORS_FILE=<file>
#         -D PROCESSORS_DEFAULT=<quarters> -D GROUP_SIZE=<suites>
#         -P kzv_test_suites_list.cmake

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "listing the tests of ${EXE} failed (${result}):\n${errors}")
endif()

string(REPLACE "|" ";" separate "${SEPARATE}")
string(REPLACE "|" ";" cost_files "${COSTS}")
string(REPLACE "|" ";" timeout_list "${TIMEOUTS}")
foreach(entry IN LISTS timeout_list)
  if(entry MATCHES "^([^=]+)=([0-9]+)$")
    string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" key)
    set(timeout_${key} "${CMAKE_MATCH_2}")
  endif()
endforeach()
string(REPLACE "|" ";" label_list "${LABELS}")
foreach(entry IN LISTS label_list)
  if(entry MATCHES "^([^=]+)=([A-Za-z0-9_]+)$")
    string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" key)
    set(label_${key} "${CMAKE_MATCH_2}")
  endif()
endforeach()
if(EXISTS "${PROCESSORS_FILE}")
  file(STRINGS "${PROCESSORS_FILE}" processor_lines REGEX "^[^#]")
  foreach(line IN LISTS processor_lines)
    if(line MATCHES "^([^ ]+) +([0-9]+)$")
      string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" key)
      set(processors_${key} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
endif()
set(alone "")
foreach(cost_file IN LISTS cost_files)
  if(EXISTS "${cost_file}")
    file(STRINGS "${cost_file}" cost_lines)
    foreach(line IN LISTS cost_lines)
      if(line MATCHES "^([^ ]+)\\.[^ .]+")
        list(APPEND separate "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^([^ ]+) ")
        list(APPEND alone "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
endforeach()

# The listing: "Suite." lines, then the suite's tests indented, each perhaps
# followed by "  # GetParam() = ..." (kept out of the names).
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  # .*$" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^ +(.+)$")
    if(NOT suite STREQUAL "")
      string(MAKE_C_IDENTIFIER "${suite}" key)
      list(APPEND tests_${key} "${CMAKE_MATCH_1}")
    endif()
  elseif(line MATCHES "^(.+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
  endif()
endforeach()

set(text "# Written by tools/kzv_test_suites_list.cmake from ${EXE} --gtest_list_tests.\n")
# A run whose tests all passed and whose leak check then could not run, its
# tracer having crashed ("Tracer caught signal 11", a fault of the leak
# checker of the sanitizer tree's compiler, docs/fuzzing.md), counts as
# skipped, not failed: the line follows the passed summary directly only
# when no test failed.
set(tracer_crash "\\[  PASSED  \\] [0-9]+ tests?\\.\nTracer caught signal 11")
macro(add_one name filter)
  string(APPEND text "add_test([==[${name}]==] \"${EXE}\" [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY \"${WORKDIR}\")\n"
    "set_tests_properties([==[${name}]==] PROPERTIES SKIP_REGULAR_EXPRESSION [==[${tracer_crash}]==])\n")
  if(DEFINED timeout_${key})
    string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout_${key}})\n")
  endif()
  if(DEFINED label_${key})
    string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES LABELS ${label_${key}})\n")
  endif()
  string(MAKE_C_IDENTIFIER "${name}" name_key)
  if(DEFINED processors_${name_key})
    string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES PROCESSORS ${processors_${name_key}})\n")
  elseif(DEFINED processors_${key})
    string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES PROCESSORS ${processors_${key}})\n")
  else()
    string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES PROCESSORS ${PROCESSORS_DEFAULT})\n")
  endif()
endmacro()
# Whether a suite of a few short tests shares its process with others: not
# when it is named in the seed costs (a long suite, or one whose tests run
# one a CTest test) or given a time-out or a label of its own. The same in
# both trees: each tree's shares of the processor differ, so they do not
# count (a group runs at the default share).
macro(set_shared suite)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  set(shared ON)
  if(suite IN_LIST separate OR suite IN_LIST alone OR DEFINED timeout_${key} OR DEFINED label_${key})
    set(shared OFF)
  endif()
endmacro()
set(group_suites "")
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  set(enabled "")
  foreach(test IN LISTS tests_${key})
    if(suite MATCHES "^(.*/)?DISABLED_" OR test MATCHES "^DISABLED_")
      add_one("${suite}.${test}" "${suite}.${test}")
      string(APPEND text "set_tests_properties([==[${suite}.${test}]==] PROPERTIES DISABLED TRUE)\n")
    else()
      list(APPEND enabled "${test}")
    endif()
  endforeach()
  if(NOT enabled)
    continue()
  endif()
  if(suite IN_LIST separate)
    foreach(test IN LISTS enabled)
      add_one("${suite}.${test}" "${suite}.${test}")
      string(APPEND text "set_tests_properties([==[${suite}.${test}]==] PROPERTIES SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\];${tracer_crash}]==])\n")
    endforeach()
  else()
    set_shared("${suite}")
    if(shared)
      list(APPEND group_suites "${suite}")
    else()
      add_one("${suite}" "${suite}.*")
    endif()
  endif()
endforeach()

# The short suites run several in one process, GROUP_SIZE at most: the start
# and the end of a test process (under the sanitizers the runtime's set-up
# and the leak check, 0.3 to 0.5 s) cost more than most such suites. The
# groups are made in the order of the suites' names, a new one at each first
# letter, so that a suite added or left out changes only its own group. A
# group's CTest name is its suites' names joined by "+", so `ctest -N` lists
# every suite and `ctest -R <suite>` runs its group; a failing test is named
# by GoogleTest's output. A disabled test's entry stays its own.
list(SORT group_suites)
set(group "")
set(group_letter "")
macro(add_group)
  if(group)
    list(JOIN group "+" group_name)
    list(JOIN group ".*:" group_filter)
    set(key "")
    add_one("${group_name}" "${group_filter}.*")
  endif()
  set(group "")
endmacro()
foreach(suite IN LISTS group_suites)
  string(SUBSTRING "${suite}" 0 1 letter)
  list(LENGTH group size)
  if(NOT letter STREQUAL group_letter OR size GREATER_EQUAL GROUP_SIZE)
    add_group()
    set(group_letter "${letter}")
  endif()
  list(APPEND group "${suite}")
endforeach()
add_group()
file(WRITE "${OUT}" "${text}")
