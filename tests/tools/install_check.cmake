# install_check.cmake: installs the build in BUILD_DIR into a fresh prefix
# and checks that every file meant to be installed is there and equals its
# source, and that nothing else is installed.
# PYTHON and PYTHON_DIR, where the Python module is built: the interpreter
# it is for and the package's folder under the prefix, from which it must
# import.
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPROGRAMS=a,b [-DPYTHON=... -DPYTHON_DIR=...]
#       -P install_check.cmake
cmake_minimum_required(VERSION 3.25)
string(RANDOM LENGTH 10 suffix)
set(prefix "${BUILD_DIR}/Testing/install-check-${suffix}")
file(REMOVE_RECURSE "${prefix}")

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}): ${err}")
endif()

set(failures "")
set(expected "")
# Installed file (relative to the prefix) that must equal a source file.
function(expect_copy installed source)
  list(APPEND expected "${installed}")
  set(expected "${expected}" PARENT_SCOPE)
  if(NOT EXISTS "${prefix}/${installed}")
    string(APPEND failures "missing ${installed}\n")
  else()
    file(SHA256 "${prefix}/${installed}" got)
    file(SHA256 "${SOURCE_DIR}/${source}" want)
    if(NOT got STREQUAL want)
      string(APPEND failures "${installed} differs from ${source}\n")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# Every manual page of the source tree; vorlix-onnx's and vorlix-prune's
# where they are built.
string(REPLACE "," ";" programs "${PROGRAMS}")
file(GLOB pages RELATIVE "${SOURCE_DIR}/doc" "${SOURCE_DIR}/doc/*.1")
foreach(program vorlix-onnx vorlix-prune)
  if(NOT "${program}" IN_LIST programs)
    list(REMOVE_ITEM pages ${program}.1)
  endif()
endforeach()
foreach(page ${pages})
  expect_copy(share/man/man1/${page} doc/${page})
endforeach()
expect_copy(share/doc/vorlix/examples/README.md examples/README.md)
foreach(example diabetes diabetes2)
  foreach(f diabetes.str diabetes.dat diabetes.wts answers.txt)
    expect_copy(share/doc/vorlix/examples/${example}/${f} examples/${example}/${f})
  endforeach()
endforeach()
expect_copy(share/doc/vorlix/README.md README.md)

# The user programs (PROGRAMS, separated by commas) are installed, and
# vorlix-plot runs.
foreach(program vorlix vorlix-plot)
  if(NOT program IN_LIST programs)
    string(APPEND failures "${program} is not marked as a user program\n")
  endif()
endforeach()
foreach(program ${programs})
  list(APPEND expected "bin/${program}")
  if(NOT EXISTS "${prefix}/bin/${program}")
    string(APPEND failures "missing bin/${program}\n")
  endif()
endforeach()

# The Python package: its Python files as they are, the extension, and an
# import by that Python from the prefix.
if(PYTHON_DIR)
  foreach(f __init__.py _analysis.py _from_torch.py _torch_module.py)
    expect_copy(${PYTHON_DIR}/vorlix/${f} python/vorlix/${f})
  endforeach()
  file(GLOB extension RELATIVE "${prefix}" "${prefix}/${PYTHON_DIR}/vorlix/_vorlix*.so")
  if(extension STREQUAL "")
    string(APPEND failures "missing ${PYTHON_DIR}/vorlix/_vorlix*.so\n")
  endif()
  list(APPEND expected ${extension})
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PYTHONPATH=${prefix}/${PYTHON_DIR}"
                          "${PYTHON}" -c "import vorlix; print(vorlix.__file__)"
                  WORKING_DIRECTORY "${prefix}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "${prefix}/${PYTHON_DIR}/vorlix/__init__.py\n")
    string(APPEND failures "the installed package does not import: ${out}${err}\n")
  endif()
endif()

# Nothing but those: no output of a run made in an example folder.
file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
foreach(f ${installed})
  if(NOT f IN_LIST expected)
    string(APPEND failures "unexpected installed file ${f}\n")
  endif()
endforeach()
execute_process(COMMAND "${prefix}/bin/vorlix-plot" --help RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_QUIET)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^Usage: vorlix-plot REPORT")
  string(APPEND failures "installed vorlix-plot --help did not print its usage\n")
endif()

if("vorlix-onnx" IN_LIST programs)
  execute_process(COMMAND "${prefix}/bin/vorlix-onnx" --help RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_QUIET)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "vorlix-onnx import MODEL.onnx -o NAME")
    string(APPEND failures "installed vorlix-onnx --help did not print its usage\n")
  endif()
endif()

file(REMOVE_RECURSE "${prefix}")
if(failures)
  message(FATAL_ERROR "install check failed:\n${failures}")
endif()
message(STATUS "install check passed")
