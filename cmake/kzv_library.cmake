# kzv_library(<folder> [DEPS lib...] [PRIVATE_DEPS lib...])
#
# One static library per subsystem folder, built from every .cpp in it. The
# project root is the include root, so headers are named "core/data_stream.h".
# The files are compiled in unity batches (cmake/kzv_unity.cmake).
function(kzv_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A subsystem with no code yet still gives a library that others can link.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${folder}_empty.cpp)
    file(WRITE ${empty} "// ${folder}: no code yet\n")
    set(sources ${empty})
  endif()
  add_library(kzv_${folder} STATIC ${sources})
  target_include_directories(kzv_${folder} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(kzv_${folder} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  kzv_unity(kzv_${folder})
  kzv_header_check(kzv_${folder} ${ARG_PRIVATE_DEPS})
endfunction()

# kzv_header_check(<library> [lib...]): each header of the library's folder
# compiled alone, in a translation unit that includes only it, with the
# library's include folders and those of the given libraries. The unity
# batches compile a header after whatever their earlier files included, so
# a header that misses an include of its own would build there and break
# the first file that includes it first. The GCC tree only (its build
# compiles each header once, at -O0, a quarter of a second each); the
# objects are linked into nothing.
option(KZV_HEADER_CHECK "Compile each library header alone (GCC tree)" ON)
function(kzv_header_check library)
  if(KZV_SANITIZE OR NOT KZV_HEADER_CHECK)
    return()
  endif()
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT headers)
    return()
  endif()
  set(sources)
  foreach(header ${headers})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${header})
    get_filename_component(name ${header} NAME_WE)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${library}_headers/${name}.cpp)
    # Written only when it changes, so a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${relative}\"\n" @ONLY)
    list(APPEND sources ${source})
  endforeach()
  add_library(${library}_headers OBJECT ${sources})
  target_link_libraries(${library}_headers PRIVATE ${library} ${ARGN})
  target_compile_options(${library}_headers PRIVATE -O0 -g0)
endfunction()
