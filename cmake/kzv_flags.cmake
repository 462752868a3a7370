# Compiler flags shared by every target.
#
# Every program in a race must step the physics bit for bit the same, so the
# float model is pinned: no contraction of a*b+c into fused multiply-adds, no
# fast-math reassociation, and on x86-64 scalar SSE2 arithmetic (never x87).
add_compile_options(-Wall -Wextra -Werror=return-type -ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
  add_compile_options(-msse2 -mfpmath=sse)
endif()

# The GCC trees' libraries and programs carry line tables only (-g1): a
# backtrace, a profile and a crash still name function, file and line, and
# the tree compiles a quarter faster than with the full debug information
# (types and local variables), which most of its objects never need. A
# developer who steps through the program in a debugger configures the tree
# with -DKZV_FULL_DEBUG_INFO=ON. The test programs' own code has none at all
# (tests/CMakeLists.txt).
option(KZV_FULL_DEBUG_INFO "Full debug information in the GCC tree's libraries and programs" OFF)
if(NOT KZV_SANITIZE AND NOT KZV_FULL_DEBUG_INFO)
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()
# lld links the programs in about half the processor time of the system's
# default linker (GNU ld), in every tree (mold, measured too, was no faster).
find_program(KZV_LLD ld.lld)
if(KZV_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The sanitizer tree: AddressSanitizer and UndefinedBehaviorSanitizer, with
# signed overflow and float-to-int overflow checked and every report fatal.
# Built with clang, the libraries also carry libFuzzer's coverage hooks
# (fuzzer-no-link), so the fuzz targets of fuzz/ link against the same
# libraries the tests use; the files the fuzz targets do not read their input
# through leave them out (kzv_fuzz_coverage below).
set(KZV_FUZZ OFF)
if(KZV_SANITIZE)
  set(kzv_sanitizers address,undefined,float-cast-overflow)
  add_compile_options(-fsanitize=${kzv_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # Optimised, with line tables only: the sanitizers still see every access
  # and report file and line, while the tests run several times faster than
  # at -O0 -g (the long races a sixth faster again than at -O1, for a few
  # more seconds of compiling the libraries). The test programs' own code is
  # compiled at -O0 (tests/CMakeLists.txt).
  add_compile_options(-O2 -gline-tables-only)
  add_link_options(-fsanitize=${kzv_sanitizers} -fno-sanitize-recover=all)
  # The programs are linked at a fixed address. Position-independent, the
  # loader patched some 150 000 (a test program) to 670 000 addresses at every
  # start, most of them the coverage hooks' tables, before main: a third of
  # the processor time of a test process that runs one short suite, and the
  # tree starts hundreds of them. The objects are the same; what the
  # sanitizers check and report (file and line) is too.
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
    set(KZV_FUZZ ON)
  endif()
endif()

# kzv_physics_step_sources([TYPE_CHECKS] <file>...): files of the current
# folder that step the physics tick by tick. In the sanitizer tree they keep
# AddressSanitizer and UndefinedBehaviorSanitizer's arithmetic, bounds and
# null checks, without the pointer alignment and pointer overflow checks on
# every access and, unless TYPE_CHECKS is given (a file that casts between
# object types), without the dynamic type checks: those took 40 % of the
# long races' time there. None of these files reads outside bytes.
function(kzv_physics_step_sources)
  cmake_parse_arguments(ARG "TYPE_CHECKS" "" "" ${ARGN})
  if(KZV_SANITIZE)
    set(checks alignment,pointer-overflow)
    if(NOT ARG_TYPE_CHECKS)
      string(APPEND checks ,vptr)
    endif()
    set_property(SOURCE ${ARG_UNPARSED_ARGUMENTS} APPEND PROPERTY COMPILE_OPTIONS "-fno-sanitize=${checks}")
  endif()
endfunction()

# kzv_fuzz_coverage(KEEP <file>...) or kzv_fuzz_coverage(DROP <file>...):
# which .cpp files of the current folder carry libFuzzer's coverage hooks in
# the sanitizer tree: KEEP names the only ones that do, DROP the ones that do
# not. The hooks (a counter on every branch, a call on every comparison and
# indirect call) guide the fuzz targets through the code that reads their
# input: the file, packet and record readers and what builds objects from
# what they read. In the code that steps the cars, queries the world's
# contacts and draws, which every race and picture test runs tick after tick
# and frame after frame, they only cost time (docs/fuzzing.md, "Coverage
# hooks"). AddressSanitizer and UndefinedBehaviorSanitizer stay on in every
# file.
function(kzv_fuzz_coverage mode)
  foreach(file ${ARGN})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
      message(FATAL_ERROR "kzv_fuzz_coverage: no file ${CMAKE_CURRENT_SOURCE_DIR}/${file}")
    endif()
  endforeach()
  if(mode STREQUAL "KEEP")
    file(GLOB without RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(ARGN)
      list(REMOVE_ITEM without ${ARGN})
    endif()
  elseif(mode STREQUAL "DROP")
    set(without ${ARGN})
  else()
    message(FATAL_ERROR "kzv_fuzz_coverage: KEEP or DROP, not ${mode}")
  endif()
  if(KZV_FUZZ AND without)
    set_property(SOURCE ${without} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()
