# Install rules: the two programs, their manual pages, the bundled examples
# and the read-me.
include(GNUInstallDirs)

set(VORLIX_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vorlix)

install(TARGETS vorlix vorlix-plot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/vorlix.1 ${PROJECT_SOURCE_DIR}/doc/vorlix-plot.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${VORLIX_DOC_DIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${VORLIX_DOC_DIR} OPTIONAL)
