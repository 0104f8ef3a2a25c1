# The bundled example run: `cmake --build --preset example` runs vorlix on
# the diabetes networks with their answers piped in. It depends on every user
# program (cmake/UserProgram.cmake) and on the Python module where it is
# built, not only on the two it runs, so that the example command alone
# leaves a build that `cmake --install` can install.
get_property(_example_deps GLOBAL PROPERTY VORLIX_USER_PROGRAMS)
if(TARGET _vorlix)
  list(APPEND _example_deps _vorlix)
endif()
set(_plot "")
if(TARGET vorlix-plot)
  set(_plot "$<TARGET_FILE:vorlix-plot>")
endif()
add_custom_target(example
  COMMAND ${CMAKE_COMMAND}
    -DVORLIX=$<TARGET_FILE:vorlix>
    -DPLOT=${_plot}
    -DEXAMPLES=${PROJECT_SOURCE_DIR}/examples
    -DOUT=${CMAKE_BINARY_DIR}/example
    -P ${PROJECT_SOURCE_DIR}/cmake/RunExample.cmake
  DEPENDS ${_example_deps}
  USES_TERMINAL
  COMMENT "Running the bundled examples")
