# Shared helpers for the subsystem libraries.
#
# quarvel_library(NAME [DEPS targets...] [SOURCE_DIRS folders...] [ALONE sources...])
# builds the static library NAME from the .cpp files of the calling folder (not its
# tests/) and of the named subfolders (the editor keeps its parts in some), the ALONE
# sources outside the batches of the sanitizer build (see QUARVEL_LIBRARY_BATCH), and,
# when the folder has tests/*.cpp, the GoogleTest executable NAME_tests registered with
# CTest (see quarvel_test_program).
# QUARVEL_TEST_DATA points the tests at their fixtures, QUARVEL_SOURCE_DIR at the tree.

if(QUARVEL_TESTS AND NOT QUARVEL_FUZZ)
  enable_testing()
  find_package(GTest REQUIRED)
  # One main() for every test program: it picks the headless drivers itself.
  add_library(quarvel_test_main STATIC ${CMAKE_SOURCE_DIR}/testing/headless_main.cpp)
  target_link_libraries(quarvel_test_main PUBLIC GTest::gtest GTest::gmock)
  target_compile_definitions(quarvel_test_main PRIVATE QUARVEL_SHADER_CACHE="${CMAKE_BINARY_DIR}/shader_cache")
endif()

# Sanitizer builds carry their runtime settings in every program they link.
if(QUARVEL_SANITIZE OR QUARVEL_FUZZ)
  add_library(quarvel_sanitizer_defaults OBJECT ${CMAKE_SOURCE_DIR}/testing/sanitizer_defaults.cpp)
endif()

# quarvel_shared_pch(NAME OPTIONS flags... LINK targets... HEADERS headers...): one
# precompiled header of system headers for a group of programs of one source or many
# (the tests, the benchmarks, the fuzz targets) in the clang sanitizer build, where a
# small source spends most of its compile parsing them. OPTIONS and LINK give it the
# flags its users compile with (clang refuses a header made with other optimisation
# or sanitizer settings); it takes none of their defines, which name folders of the
# tree. Through pch_checksum.cmake it is never taken from ccache. The release build
# compiles everything without, so a source that leaves out an include it needs still
# fails there.
function(quarvel_shared_pch name)
  if(NOT QUARVEL_TEST_PCH)
    return()
  endif()
  cmake_parse_arguments(PCH "" "" "OPTIONS;LINK;HEADERS" ${ARGN})
  # CMake makes a precompiled header only for a target with a source of its own.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${name}.cpp
       CONTENT "// The precompiled header ${name} is made beside this empty source.\n")
  add_library(${name} OBJECT ${CMAKE_BINARY_DIR}/${name}.cpp)
  target_precompile_headers(${name} PRIVATE ${PCH_HEADERS})
  target_compile_options(${name} PRIVATE ${PCH_OPTIONS})
  target_link_libraries(${name} PRIVATE ${PCH_LINK})
  set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER
    "${CMAKE_COMMAND};-DQUARVEL_BUILD=${CMAKE_BINARY_DIR};-DQUARVEL_TREE=${CMAKE_SOURCE_DIR};-P;${CMAKE_SOURCE_DIR}/cmake/pch_checksum.cmake;--")
endfunction()

# quarvel_use_pch(TARGET PCH): TARGET, compiled with the flags PCH was made with, reads it.
function(quarvel_use_pch target pch)
  if(NOT TARGET ${pch})
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${pch})
  # Once the folders have added their defines to the program, they move into a header.
  # (A deferred call reads its arguments when it runs: the name goes in as text.)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL quarvel_defines_to_header [[${target}]])")
endfunction()

# Tests are glue over the libraries: unoptimised they build in half the time, and the
# libraries they exercise stay optimised.
set(QUARVEL_TEST_OPTIONS "")
if(QUARVEL_SANITIZE)
  set(QUARVEL_TEST_OPTIONS -O0)
endif()
list(APPEND QUARVEL_TEST_OPTIONS ${QUARVEL_PCH_OPTIONS})

if(TARGET quarvel_test_main)
  quarvel_shared_pch(quarvel_test_pch OPTIONS ${QUARVEL_TEST_OPTIONS} LINK GTest::gtest HEADERS
    <gtest/gtest.h> <algorithm> <cmath> <cstdio> <cstdlib> <cstring> <filesystem>
    <fstream> <functional> <map> <memory> <set> <sstream> <string> <vector>)
endif()

# quarvel_defines_to_header(TARGET): the program's own defines (the tree's folders it
# finds its fixtures in) are read from a generated header through -imacros instead of
# the command line. With a precompiled header ccache hashes every -D, so those paths
# would keep a source from the cache in any other clone; a header is hashed by what
# the source makes of it, as the defines were without one.
function(quarvel_defines_to_header target)
  get_target_property(defines ${target} COMPILE_DEFINITIONS)
  if(NOT defines)
    return()
  endif()
  set(content "// Generated from the defines of ${target}.\n")
  foreach(define ${defines})
    if(define MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$")
      string(APPEND content "#define ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
    else()
      string(APPEND content "#define ${define} 1\n")
    endif()
  endforeach()
  set(header ${CMAKE_BINARY_DIR}/test_defines/${target}.h)
  file(GENERATE OUTPUT ${header} CONTENT "${content}" TARGET ${target})
  set_property(TARGET ${target} PROPERTY COMPILE_DEFINITIONS "")
  target_compile_options(${target} PRIVATE "SHELL:-imacros ${header}")
endfunction()

# quarvel_program(TARGET): what every executable of the tree gets.
function(quarvel_program target)
  if(TARGET quarvel_sanitizer_defaults)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:quarvel_sanitizer_defaults>)
  endif()
endfunction()

# The sanitizer build compiles a test program's sources QUARVEL_TEST_BATCH at a time, and
# a library's QUARVEL_LIBRARY_BATCH at a time, each batch as one source that includes
# them. Unoptimised, a test source spends most of its compile generating code for what
# every source of the program instantiates alike (GoogleTest's, the standard library's
# and the tree's inline functions and templates), and a library source parses and
# optimises the same headers' inline functions as its neighbours; a batch does each once.
# Sources of one batch share their file-local names, so each test source keeps its own
# in a namespace named after the file (script/tests/ only in names of their own), and a
# library source whose file-local names repeat another's of its library is named in
# quarvel_library's ALONE. A source with options of its own is compiled alone, as is
# every source of the other builds, which still find an include a source leaves out.
# 0 or 1 compiles each source alone here too.
set(QUARVEL_TEST_BATCH 8 CACHE STRING "Test sources compiled as one in the sanitizer build")
set(QUARVEL_LIBRARY_BATCH 8 CACHE STRING "Library sources compiled as one in the sanitizer build")

# quarvel_batches(TARGET SIZE): TARGET's .cpp sources SIZE at a time in the sanitizer
# build, at the end of the folder (once the folder has set its sources' options). The
# batches keep the sources' order, and a source compiled alone keeps its place between
# them: GoogleTest registers a program's cases, and so deals out its shares, in the order
# the objects are linked. (CMake's own unity build links its batches last to first.)
function(quarvel_batches target size)
  if(QUARVEL_TEST_PCH AND size GREATER 1)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL quarvel_make_batches [[${target}]] [[${size}]])")
  endif()
endfunction()

function(quarvel_make_batches target size)
  get_target_property(sources ${target} SOURCES)
  set(ordered "")
  set(batch "")
  set(count 0)
  set(index 0)
  # An empty source at the end flushes the last batch.
  foreach(source ${sources} "")
    set(alone ON)
    if(source MATCHES "\\.cpp$")
      get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(options ${source} COMPILE_OPTIONS)
      get_source_file_property(defines ${source} COMPILE_DEFINITIONS)
      if(NOT skip AND NOT options AND NOT defines)
        set(alone OFF)
      endif()
    endif()
    if(NOT alone)
      file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR} ${source})
      string(APPEND batch "#include \"${path}\"\n")
      math(EXPR count "${count} + 1")
    endif()
    if(count GREATER 0 AND (alone OR count EQUAL size))
      set(file ${CMAKE_CURRENT_BINARY_DIR}/batches/${target}_${index}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "// Generated: sources of ${target} compiled as one.\n${batch}")
      list(APPEND ordered ${file})
      set(batch "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
    if(alone AND NOT source STREQUAL "")
      list(APPEND ordered ${source})
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${ordered})
endfunction()

# quarvel_test_program(TARGET): a GoogleTest program registered with CTest as
# QUARVEL_TEST_SHARDS tests (1 where the folder sets none), each running its share of the
# program's cases in one process (GoogleTest's own sharding: every Nth case). A process
# per case spent most of the test run starting programs and their sanitizer runtimes;
# the shares keep a long program's cases spread over the cores, and the programs split
# the most (the longest) start first. One case alone:
# `TARGET --gtest_filter=Suite.Case` in the program's build folder.
function(quarvel_test_program target)
  quarvel_program(${target})
  target_compile_options(${target} PRIVATE ${QUARVEL_TEST_OPTIONS})
  target_link_libraries(${target} PRIVATE quarvel_test_main)
  quarvel_use_pch(${target} quarvel_test_pch)
  quarvel_batches(${target} ${QUARVEL_TEST_BATCH})
  set(shards 1)
  if(QUARVEL_TEST_SHARDS)
    set(shards ${QUARVEL_TEST_SHARDS})
  endif()
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${target}/${shard} COMMAND ${target} --gtest_brief=1
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${target}/${shard} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}" COST ${shards})
  endforeach()
endfunction()

set_property(GLOBAL PROPERTY QUARVEL_ALL_LIBRARIES "")

function(quarvel_library name)
  cmake_parse_arguments(QL "" "" "DEPS;TEST_DEPS;SOURCE_DIRS;ALONE" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(dir ${QL_SOURCE_DIRS})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${QL_DEPS})
  if(QUARVEL_FUZZ_TARGETS AND NOT QUARVEL_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  set_source_files_properties(${QL_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  quarvel_batches(${name} ${QUARVEL_LIBRARY_BATCH})
  set_property(GLOBAL APPEND PROPERTY QUARVEL_ALL_LIBRARIES ${name})
  quarvel_library_tests(${name} ${QL_TEST_DEPS})
endfunction()

# quarvel_library_tests(NAME [targets...]): the calling folder's tests/*.cpp, if any,
# become NAME_tests over the target NAME and the others named. quarvel_library calls it;
# a folder that gathers libraries of its subfolders under one name calls it itself.
function(quarvel_library_tests name)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests AND QUARVEL_TESTS AND NOT QUARVEL_FUZZ)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARGN})
    target_compile_definitions(${name}_tests PRIVATE
      QUARVEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      QUARVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    quarvel_test_program(${name}_tests)
  endif()
endfunction()

# System libraries, found once for every folder.
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(LIBDW REQUIRED IMPORTED_TARGET libdw)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libswscale libavutil)
find_package(Threads REQUIRED)
