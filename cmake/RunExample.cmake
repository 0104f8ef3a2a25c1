# Runs each bundled example in its own folder under OUT: answers piped in,
# console transcript kept, pruning curve drawn.
foreach(name diabetes diabetes2)
  set(dir "${OUT}/${name}")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  foreach(f diabetes.str diabetes.dat diabetes.wts answers.txt)
    file(COPY "${EXAMPLES}/${name}/${f}" DESTINATION "${dir}")
  endforeach()
  execute_process(COMMAND "${VORLIX}"
    WORKING_DIRECTORY "${dir}"
    INPUT_FILE "${dir}/answers.txt"
    OUTPUT_FILE "${dir}/transcript.txt"
    ERROR_FILE "${dir}/diagnostics.txt"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(READ "${dir}/diagnostics.txt" diag)
    message(FATAL_ERROR "vorlix failed on ${name} (exit code ${rc}):\n${diag}")
  endif()
  if(PLOT)
    # The sixth answer is the maximum acceptable MSE; the report does not hold it.
    file(STRINGS "${dir}/answers.txt" answers)
    list(GET answers 5 max_mse)
    execute_process(COMMAND "${PLOT}" "${dir}/Vorlix.out" --max-mse ${max_mse} -o "${dir}/pruning.svg"
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "vorlix-plot failed on ${name}")
    endif()
  endif()
  file(READ "${dir}/transcript.txt" transcript)
  string(REPLACE "\r" "" transcript "${transcript}")
  message("---- ${name}: console transcript ----\n${transcript}")
  message("${name}: results in ${dir}")
  message("  transcript.txt  the console dialogue")
  message("  Vorlix.out      the report")
  message("  pruned.str, pruned.wts  the pruned network")
  if(PLOT)
    message("  pruning.svg     the pruning curve")
  endif()
endforeach()
