# check_layers.cmake: every source file of a layer includes headers of its own
# folder and of the layers below it only. core/, textio/ and parallel/ are at
# the bottom, app/ at the top; tools/ sit beside app/ and may use any layer
# but app/.
# cmake -DSOURCE_DIR=... -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)

set(below_core "")
set(below_textio "")
set(below_parallel "")
set(below_linalg core textio)
set(below_netfiles core textio parallel)
set(below_eval core textio parallel)
set(below_analysis core textio parallel linalg eval)
set(below_app core textio parallel linalg netfiles eval analysis)
set(below_tools core textio parallel linalg netfiles eval analysis)
set(layers core textio parallel linalg netfiles eval analysis app tools)

set(failures "")
foreach(layer ${layers})
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${layer}/*.h"
       "${SOURCE_DIR}/${layer}/*.cc")
  if(sources STREQUAL "")
    list(APPEND failures "${layer}/ holds no sources")
  endif()
  foreach(source ${sources})
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^#include \"[^\"]+\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      string(REGEX MATCH "^[^/]+" folder "${header}")
      if(folder STREQUAL header OR folder STREQUAL layer)
        continue()
      endif()
      list(FIND layers "${folder}" known)
      list(FIND below_${layer} "${folder}" allowed)
      if(known GREATER_EQUAL 0 AND allowed LESS 0)
        list(APPEND failures "${source} includes ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "includes against the layers:\n  ${text}")
endif()
