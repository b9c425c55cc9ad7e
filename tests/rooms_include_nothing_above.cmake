# Every room of the source tree, in floors from the bottom up: a room may
# include the rooms of its own floor and those below it, never one above.
#
#   platform/            the operating system's calls
#   memory/              the heap and the containers
#   streams/ runtime/    the readers and writers, and the process-wide
#                        objects; one floor: per-thread buffers serve the
#                        readers, and the start-up tells the readers' faults
#   app/                 lagscan's kernels and driver
#   readers/             data as users hold it (tables, gzip, x grids)
#   matrix/              the values of many pairs
#   prepare/             the processing of signals before they are compared
#   groups/              the tree and its groups
#   outputs/             what is written
#   sets/                packed sets, tiles and the merge of a tiled run
#
# Over them stand the faces, which may include any floor but not one
# another: the command (tools/), the public library (api/) and the Python
# module (python/). The public headers (include/) include no room at all.
set(floors platform memory streams+runtime app readers matrix prepare groups outputs sets)
set(faces tools api python)

# A floor of two rooms is written a+b.
string(REPLACE "+" ";" all_floors "${floors}")

set(found "")
# The files of `folder` that include from one of `forbidden`.
function(check_folder folder forbidden)
  if(NOT forbidden)
    return()
  endif()
  list(JOIN forbidden "|" pattern)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.hpp ${SOURCE_DIR}/${folder}/*.c
       ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${pattern})/")
    foreach(line ${lines})
      string(APPEND found "\n  ${source}: ${line}")
    endforeach()
  endforeach()
  set(found "${found}" PARENT_SCOPE)
endfunction()

# A floor's rooms against every room above them and every face. The floors
# are walked top down, gathering what lies above.
set(above ${faces})
list(LENGTH floors count)
math(EXPR index "${count} - 1")
while(index GREATER_EQUAL 0)
  list(GET floors ${index} floor)
  string(REPLACE "+" ";" rooms "${floor}")
  foreach(room ${rooms})
    check_folder(${room} "${above}")
  endforeach()
  list(APPEND above ${rooms})
  math(EXPR index "${index} - 1")
endwhile()

foreach(face ${faces})
  set(others ${faces})
  list(REMOVE_ITEM others ${face})
  check_folder(${face} "${others}")
endforeach()
check_folder(include "${all_floors};${faces}")

if(found)
  message(FATAL_ERROR "includes from a room above (or from another face):${found}")
endif()
