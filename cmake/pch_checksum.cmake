# Compiler launcher for the test programs' precompiled header:
#   cmake -DQUARVEL_BUILD=<build folder> -DQUARVEL_TREE=<source root> -P pch_checksum.cmake
#         -- <compiler> <arguments...>
# runs the compile, then writes <output>.sum beside the precompiled header. ccache hashes
# that file in place of the header itself (pch_external_checksum). The header holds the
# absolute paths of the tree it was made in, so ccache never makes it (one from another
# clone would name that clone's files, and stop compiling once they are gone); the .sum
# names only what makes its content, so the test sources that read it still come from
# the cache in any clone.
set(command "")
set(output "")
set(depfile "")
set(take "")
math(EXPR last "${CMAKE_ARGC} - 1")
set(started OFF)
foreach(i RANGE 1 ${last})
  set(arg "${CMAKE_ARGV${i}}")
  if(NOT started)
    if(arg STREQUAL "--")
      set(started ON)
    endif()
    continue()
  endif()
  list(APPEND command "${arg}")
  if(take)
    set(${take} "${arg}")
    set(take "")
  elseif(arg STREQUAL "-o")
    set(take output)
  elseif(arg STREQUAL "-MF")
    set(take depfile)
  endif()
endforeach()
if(NOT command OR NOT output)
  message(FATAL_ERROR "pch_checksum: no compile command with -o")
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${output}.sum")
  message(FATAL_ERROR "pch_checksum: the compile failed")
endif()

# What makes the header: the compile's arguments and every file it read, by content,
# with the tree's own location left out.
string(REPLACE ";" "\n" digest "${command}")
if(depfile AND EXISTS "${depfile}")
  file(READ "${depfile}" deps)
  # Make rule "target: dep dep \<newline> dep ...": one path a line.
  string(REGEX REPLACE "^[^:]*:" "" deps "${deps}")
  string(REPLACE "\\\n" " " deps "${deps}")
  string(REGEX REPLACE "[ \t\n]+" ";" deps "${deps}")
  foreach(dep ${deps})
    if(dep AND EXISTS "${dep}")
      file(SHA256 "${dep}" dep_hash)
      string(APPEND digest "\n${dep} ${dep_hash}")
    endif()
  endforeach()
else()
  # Without the list of files read, the header's own bytes are the only safe sum.
  file(SHA256 "${output}" own_hash)
  string(APPEND digest "\n${own_hash}")
endif()
foreach(place QUARVEL_BUILD QUARVEL_TREE)
  if(${place})
    string(REPLACE "${${place}}" "@${place}@" digest "${digest}")
  endif()
endforeach()
string(SHA256 sum "${digest}")
file(WRITE "${output}.sum" "${sum}\n")
