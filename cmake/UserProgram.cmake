# vorlix_user_program(TARGET): puts a program that users run into the build
# tree's bin/ folder (build/default/bin/ with the default preset), so every
# program of the build is found in one place.
function(vorlix_user_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()
