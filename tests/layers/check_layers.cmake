# check_layers.cmake: every source file of a layer includes headers of its own
# folder and of the layers below it only. core/, textio/ and parallel/ are at
# the bottom, app/ at the top; tools/ sit beside app/ and may use any layer
# but app/, and python/ (the Python module) any but app/; no layer includes
# python/. Inside tools/, output/ (the companion programs' outputs) uses
# nothing else of the project, and plot/ uses output/ only. Inside textio/,
# the files go in the tiers of textio_tiers, bottom first: a file includes
# the textio headers of its own tier and of the tiers below it only.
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
set(below_python core textio parallel linalg netfiles eval analysis tools)
set(layers core textio parallel linalg netfiles eval analysis app tools python)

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

set(parts_of_tools output plot)
set(uses_output "")
set(uses_plot output)
foreach(part ${parts_of_tools})
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/tools/${part}/*.h"
       "${SOURCE_DIR}/tools/${part}/*.cc")
  if(sources STREQUAL "")
    list(APPEND failures "tools/${part}/ holds no sources")
  endif()
  foreach(source ${sources})
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^#include \"[^\"]+\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      string(REGEX MATCH "^[^/]+" folder "${header}")
      list(FIND layers "${folder}" known)
      if(folder STREQUAL header OR known LESS 0)
        continue()
      endif()
      set(allowed FALSE)
      foreach(own ${part} ${uses_${part}})
        if(header MATCHES "^tools/${own}/")
          set(allowed TRUE)
        endif()
      endforeach()
      if(NOT allowed)
        list(APPEND failures "${source} includes ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()

# The files of textio/ by name without .h or .cc, the bottom tier first. The
# ends of a run sit above the console's output and the stop signals' record,
# which end nothing, and below everything that ends the run.
set(textio_tiers
  "errors record_end arithmetic_faults format number_text record_format replacement"
  "stop_signals"
  "console"
  "runend"
  "console_input"
  "channels channel_state channel_table channel_names channel_open channel_buffer
   record_read record_write positioned_read text_lines read_ahead"
  "text_read text_write run_lock pause")
set(tier 0)
foreach(names ${textio_tiers})
  string(STRIP "${names}" names)
  string(REGEX REPLACE "[ \n]+" ";" names "${names}")
  foreach(name ${names})
    set(textio_tier_${name} ${tier})
  endforeach()
  math(EXPR tier "${tier} + 1")
endforeach()
file(GLOB sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/textio/*.h" "${SOURCE_DIR}/textio/*.cc")
foreach(source ${sources})
  get_filename_component(name "${source}" NAME_WLE)
  if(NOT DEFINED textio_tier_${name})
    list(APPEND failures "${source} is in no tier of textio")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^#include \"textio/[^\"]+\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"textio/([^\"]+)\.h\".*" "\\1" header "${line}")
    if(NOT DEFINED textio_tier_${header})
      list(APPEND failures "${source} includes textio/${header}.h of no tier")
    elseif(textio_tier_${header} GREATER textio_tier_${name})
      list(APPEND failures "${source} includes textio/${header}.h of a tier above it")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "includes against the layers:\n  ${text}")
endif()
