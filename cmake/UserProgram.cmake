# vorlix_user_program(TARGET): marks a program that users run. It is built
# into the build tree's bin/ folder (build/default/bin/ with the default
# preset), so every program of the build is found in one place, and it is
# installed in bin/ (cmake/Install.cmake) and checked there by the install
# test, from the list this function keeps in the global property
# VORLIX_USER_PROGRAMS.
function(vorlix_user_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  set_property(GLOBAL APPEND PROPERTY VORLIX_USER_PROGRAMS ${target})
endfunction()
