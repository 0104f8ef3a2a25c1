# lint_pages.cmake: formats each manual page in doc/ with groff (all warnings on)
# and checks it with mandoc's linter; any message fails the test. Without
# both programs the test is skipped (its "skipped:" line tells ctest so).
# cmake -DSOURCE_DIR=... -P lint_pages.cmake
cmake_minimum_required(VERSION 3.25)
find_program(GROFF groff)
find_program(MANDOC mandoc)
if(NOT GROFF OR NOT MANDOC)
  message("skipped: groff and mandoc are needed (.ci/setup installs them)")
  return()
endif()

set(failures "")
file(GLOB pages RELATIVE "${SOURCE_DIR}/doc" "${SOURCE_DIR}/doc/*.1")
if(NOT pages)
  message(FATAL_ERROR "no manual pages in ${SOURCE_DIR}/doc")
endif()
foreach(page ${pages})
  set(file "${SOURCE_DIR}/doc/${page}")
  execute_process(COMMAND "${GROFF}" -ww -man -z "${file}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    string(APPEND failures "groff on ${page}:\n${out}${err}\n")
  endif()
  execute_process(COMMAND "${MANDOC}" -T lint "${file}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    string(APPEND failures "mandoc on ${page}:\n${out}${err}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "manual pages with warnings:\n${failures}")
endif()
