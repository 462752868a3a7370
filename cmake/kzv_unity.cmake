# Unity builds: the sources of a library or test program are compiled in
# batches, several .cpp files included into one generated translation unit,
# so the standard library, GoogleTest and the project's common headers are
# parsed once a batch instead of once a file. That parsing is most of the
# compile time of the test programs. A new file in a folder joins a batch by
# itself (the folders' file lists are globbed at configure time).
#
# The batches are written here rather than by CMake's own UNITY_BUILD: they
# include their files by paths relative to the source root, as the files
# include headers, so ccache finds a batch compiled in another clone of the
# project (CMake 3.25 writes absolute paths into its unity files).
#
# Files with compile definitions, options, flags or include folders of their
# own are batched with the files that have the same ones. A file stays on its
# own when it is marked
#   set_source_files_properties(<file> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# Files of one batch share one translation unit, so a name that two files
# declare for themselves (a helper in an unnamed namespace, `TwoPi`,
# `Identity`) must not meet in one batch: the batches are filled so that no
# two files in one declare the same name at the start of a line, nor one
# file a name that a header included by another declares, and a file with a
# `using namespace` or a #define goes last in its batch. A helper
# declared indented or over several lines is not seen: give file-local
# helpers names that say the file's subject.
#
# The fuzz targets are one file each and stay out of it.
option(KZV_UNITY_BUILD "Compile libraries and test programs in unity batches" ON)
# The test programs' batches are twice as large: their code is compiled at
# -O0, so parsing the standard library and GoogleTest is most of a batch's
# compile, and a batch of 16 test files costs about a seventh less than two
# of 8. The libraries' batches, compiled optimised, stay smaller, so that
# the build keeps enough of them to share out among the cores.
set(KZV_UNITY_BATCH_SIZE 8 CACHE STRING "Source files in one unity batch of a library")
set(KZV_UNITY_TEST_BATCH_SIZE 16 CACHE STRING "Source files in one unity batch of a test program")

# kzv_unity([BATCH_SIZE <n>] <target>...): compile the .cpp files of the
# targets in unity batches of up to <n> files (KZV_UNITY_BATCH_SIZE unless
# given). The batches are made at the end of the calling CMakeLists.txt, so
# that sources and source properties set after the call count.
function(kzv_unity)
  if(NOT KZV_UNITY_BUILD)
    return()
  endif()
  cmake_parse_arguments(ARG "" "BATCH_SIZE" "" ${ARGN})
  if(NOT ARG_BATCH_SIZE)
    set(ARG_BATCH_SIZE ${KZV_UNITY_BATCH_SIZE})
  endif()
  foreach(target ${ARG_UNPARSED_ARGUMENTS})
    # A deferred call reads its arguments when it runs: they go in now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _kzv_unity_batches ${target} ${ARG_BATCH_SIZE})")
  endforeach()
endfunction()

# Settings of a source file that its batch must carry too.
set(_kzv_unity_file_settings COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)

# _kzv_unity_declared(<path> <names variable>): the names a file declares
# at the start of a line (the project writes namespace-scope declarations
# unindented): types, aliases, names taken in from a namespace
# (`using a::Name;`), and the name before the first '(', '=', '[', '{' or ';'
# of a declaration or definition. Names qualified with '::' (member
# definitions) are left out, and so are namespace aliases
# (`namespace fs = std::filesystem;`): two files may declare the same one in
# one batch, and most test files declare that one.
function(_kzv_unity_declared path names_var)
  set(identifier "[A-Za-z_][A-Za-z0-9_]*")
  file(STRINGS ${path} lines REGEX
    "^((struct|class|union|enum|enum class) ${identifier}|using ${identifier} =|using [A-Za-z0-9_:]*::${identifier};|[^ \t#/}][^(=[{;]*[ *&]${identifier} *[(=[{;])")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^(struct|class|union|enum|enum class) (${identifier})")
      list(APPEND names ${CMAKE_MATCH_2})
    elseif(line MATCHES "^using (${identifier}) =")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "^using [A-Za-z0-9_:]*::(${identifier});")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "^namespace ${identifier} = ")
      continue()
    elseif(line MATCHES "^[^(=[{;]*[ *&](${identifier}) *[(=[{;]")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${names_var} "${names}" PARENT_SCOPE)
endfunction()

# _kzv_unity_included(<path> <keys variable>): the helper headers of the
# tests and benchmarks that a file includes, directly or through other such
# headers, as paths below the source root. Only these: they declare free
# functions and variables with short names (`Fix`, `StraightPath`,
# `OnSleep`); the libraries' headers are written to be included together.
function(_kzv_unity_included path keys_var)
  get_filename_component(folder ${path} DIRECTORY)
  file(STRINGS ${path} includes REGEX "^#include \"[^\"]+\"")
  set(keys)
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
    set(header "")
    if(EXISTS ${folder}/${included})
      set(header ${folder}/${included})
    elseif(EXISTS ${PROJECT_SOURCE_DIR}/${included})
      set(header ${PROJECT_SOURCE_DIR}/${included})
    endif()
    if(header STREQUAL "" OR NOT header MATCHES "\\.(h|inc)$")
      continue()
    endif()
    file(RELATIVE_PATH key ${PROJECT_SOURCE_DIR} ${header})
    if(NOT key MATCHES "^(tests|bench)/")
      continue()
    endif()
    list(APPEND keys ${key})
    get_property(known GLOBAL PROPERTY _kzv_unity_included_${key} SET)
    if(NOT known)
      # Set before the look inside, so that two headers that include each
      # other end the search.
      set_property(GLOBAL PROPERTY _kzv_unity_included_${key} "")
      _kzv_unity_included(${header} nested)
      set_property(GLOBAL PROPERTY _kzv_unity_included_${key} "${nested}")
    endif()
    get_property(nested GLOBAL PROPERTY _kzv_unity_included_${key})
    list(APPEND keys ${nested})
  endforeach()
  list(REMOVE_DUPLICATES keys)
  set(${keys_var} "${keys}" PARENT_SCOPE)
endfunction()

# _kzv_unity_names(<path> <own variable> <headers variable> <last variable>):
# what a source file brings into its batch. <own>: the names it declares
# that the helper headers it includes do not (its own helpers). <headers>:
# the names the test and benchmark helper headers it includes (directly or
# through another) declare, as name@header, so that a file whose helper has
# the name of another file's header function or variable, or two headers
# that declare one name differently, are kept apart. <last> is set when the
# file has a `using namespace` or a #define at namespace scope: it goes last
# in its batch, so they reach no other file.
function(_kzv_unity_names path own_var headers_var last_var)
  _kzv_unity_declared(${path} declared)
  _kzv_unity_included(${path} keys)
  set(header_names)
  set(entries)
  foreach(key IN LISTS keys)
    get_property(known GLOBAL PROPERTY _kzv_unity_header_${key} SET)
    if(NOT known)
      _kzv_unity_declared(${PROJECT_SOURCE_DIR}/${key} names)
      set_property(GLOBAL PROPERTY _kzv_unity_header_${key} "${names}")
    endif()
    get_property(names GLOBAL PROPERTY _kzv_unity_header_${key})
    list(APPEND header_names ${names})
    foreach(name ${names})
      list(APPEND entries "${name}@${key}")
    endforeach()
  endforeach()
  set(own ${declared})
  if(header_names)
    list(REMOVE_ITEM own ${header_names})
  endif()
  file(STRINGS ${path} last REGEX "^(using namespace |[ \t]*#[ \t]*define )" LIMIT_COUNT 1)
  set(${own_var} "${own}" PARENT_SCOPE)
  set(${headers_var} "${entries}" PARENT_SCOPE)
  set(${last_var} "${last}" PARENT_SCOPE)
endfunction()

function(_kzv_unity_batches target batch_size)
  get_target_property(sources ${target} SOURCES)
  # Files with the same settings of their own (none, mostly) are batched
  # together, and their batches get those settings.
  set(alone)
  set(groups)
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE in_source_tree)
    get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(generated ${source} GENERATED)
    if(NOT path MATCHES "\\.cpp$" OR NOT in_source_tree OR skip OR generated)
      list(APPEND alone ${source})
      continue()
    endif()
    set(key "")
    foreach(property ${_kzv_unity_file_settings})
      get_source_file_property(value ${source} ${property})
      if(value)
        string(APPEND key "${property}=${value};")
      endif()
    endforeach()
    string(MD5 group "${key}")
    if(NOT group IN_LIST groups)
      list(APPEND groups ${group})
      set(group_${group}_files)
      set(group_${group}_source ${source})
    endif()
    list(APPEND group_${group}_files ${path})
  endforeach()

  # Each file goes into the first batch of its group that has room and none
  # of the file's names, so two files never share a batch where one name
  # would stand for two things (a redefinition, or worse, a quiet overload).
  set(count 0)
  foreach(group ${groups})
    set(files ${group_${group}_files})
    list(SORT files)
    set(open)
    foreach(path ${files})
      _kzv_unity_names(${path} own entries last)
      if(last)
        list(APPEND own "<last>")
      endif()
      set(plain)
      foreach(entry ${entries})
        string(REGEX REPLACE "@.*" "" name "${entry}")
        list(APPEND plain ${name})
      endforeach()
      set(chosen "")
      foreach(batch ${open})
        # A clash: an own name of the file that the batch has (its own or
        # from a header), or a header name of the file that the batch has
        # as its own or from another header.
        set(clash OFF)
        foreach(name ${own})
          if(name IN_LIST batch_${batch}_own OR name IN_LIST batch_${batch}_plain)
            set(clash ON)
            break()
          endif()
        endforeach()
        if(NOT clash)
          foreach(entry ${entries})
            string(REGEX REPLACE "@.*" "" name "${entry}")
            if(name IN_LIST batch_${batch}_own OR
               (name IN_LIST batch_${batch}_plain AND NOT entry IN_LIST batch_${batch}_entries))
              set(clash ON)
              break()
            endif()
          endforeach()
        endif()
        if(NOT clash)
          set(chosen ${batch})
          break()
        endif()
      endforeach()
      if(chosen STREQUAL "")
        set(chosen ${count})
        math(EXPR count "${count} + 1")
        list(APPEND open ${chosen})
        set(batch_${chosen}_files)
        set(batch_${chosen}_last)
        set(batch_${chosen}_own)
        set(batch_${chosen}_plain)
        set(batch_${chosen}_entries)
        set(batch_${chosen}_group ${group})
      endif()
      list(APPEND batch_${chosen}_own ${own})
      list(APPEND batch_${chosen}_plain ${plain})
      list(APPEND batch_${chosen}_entries ${entries})
      if(last)
        set(batch_${chosen}_last ${path})
      else()
        list(APPEND batch_${chosen}_files ${path})
      endif()
      list(LENGTH batch_${chosen}_files size)
      if(batch_${chosen}_last)
        math(EXPR size "${size} + 1")
      endif()
      if(size GREATER_EQUAL batch_size)
        list(REMOVE_ITEM open ${chosen})
      endif()
    endforeach()
  endforeach()

  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
  set(batches)
  set(index 0)
  if(count GREATER 0)
    math(EXPR last_batch "${count} - 1")
    foreach(batch RANGE ${last_batch})
      set(batch_files ${batch_${batch}_files} ${batch_${batch}_last})
      list(LENGTH batch_files size)
      if(size EQUAL 1)
        list(APPEND alone ${batch_files})
        continue()
      endif()
      set(content "// Unity batch of ${target}, written by cmake/kzv_unity.cmake.\n")
      foreach(path ${batch_files})
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
        string(APPEND content "#include \"${relative}\"\n")
      endforeach()
      set(batch_file ${folder}/batch_${index}.cpp)
      # Written only when the batch changes, so a new configure rebuilds nothing.
      file(CONFIGURE OUTPUT ${batch_file} CONTENT "${content}" @ONLY)
      foreach(property ${_kzv_unity_file_settings})
        get_source_file_property(value ${group_${batch_${batch}_group}_source} ${property})
        if(value)
          set_source_files_properties(${batch_file} PROPERTIES ${property} "${value}")
        endif()
      endforeach()
      list(APPEND batches ${batch_file})
      math(EXPR index "${index} + 1")
    endforeach()
  endif()
  # Batches left over from an earlier configure would only confuse a reader.
  file(GLOB stale ${folder}/batch_*.cpp)
  list(REMOVE_ITEM stale ${batches})
  if(stale)
    file(REMOVE ${stale})
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${alone} ${batches})
endfunction()
