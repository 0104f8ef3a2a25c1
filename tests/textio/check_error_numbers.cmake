# check_error_numbers.cmake: the run-time error numbers (6100..6599) are
# written as literals in the error table (textio/errors.h) only; the
# program's code names them. Comments may mention them.
# cmake -DSOURCE_DIR=... -P check_error_numbers.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")
foreach(folder core textio parallel linalg netfiles eval analysis app)
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h"
       "${SOURCE_DIR}/${folder}/*.cc")
  foreach(source ${sources})
    if(source STREQUAL "textio/errors.h")
      continue()
    endif()
    # One list element a line: the characters that CMake lists treat
    # specially are replaced first.
    file(READ "${SOURCE_DIR}/${source}" content)
    string(REGEX REPLACE "[][;\\]" "_" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      string(REGEX REPLACE "//.*" "" code "${line}")
      if(code MATCHES "(^|[^0-9A-Za-z_.])6[1-5][0-9][0-9]([^0-9]|$)")
        list(APPEND failures "${source}:${number}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "error numbers written outside textio/errors.h:\n  ${text}")
endif()
