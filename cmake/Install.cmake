# Install rules: the user programs (see cmake/UserProgram.cmake), the manual pages, the read-me and the
# bundled examples. The examples are an explicit list of tracked files, so
# the outputs of a run made in an example folder are never installed.
include(GNUInstallDirs)

set(VORLIX_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vorlix)

# Files of each bundled example folder.
set(VORLIX_EXAMPLE_FILES diabetes.str diabetes.dat diabetes.wts answers.txt)
set(VORLIX_EXAMPLES diabetes diabetes2)

get_property(programs GLOBAL PROPERTY VORLIX_USER_PROGRAMS)
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/vorlix.1 ${PROJECT_SOURCE_DIR}/doc/vorlix-plot.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET vorlix-onnx)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/vorlix-onnx.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET vorlix-prune)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/vorlix-prune.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${VORLIX_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/README.md DESTINATION ${VORLIX_DOC_DIR}/examples)
foreach(example ${VORLIX_EXAMPLES})
  list(TRANSFORM VORLIX_EXAMPLE_FILES PREPEND ${PROJECT_SOURCE_DIR}/examples/${example}/
       OUTPUT_VARIABLE files)
  install(FILES ${files} DESTINATION ${VORLIX_DOC_DIR}/examples/${example})
endforeach()
