# Install rules: the program, its encoder module, its desktop entry, metainfo and icons, and the
# manual; the installed program finds the module and the manual from its own folder
# (bin/../lib/kadrino, bin/../share/kadrino/help). Include after the targets and enable_testing().
include(GNUInstallDirs)

install(TARGETS kadrino RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kadrino-ffmpeg LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/kadrino)
install(FILES ${PROJECT_SOURCE_DIR}/data/kadrino.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/org.example.Kadrino.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/kadrino.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/kadrino-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME kadrino.png)
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/platform/help/manual/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kadrino/help
        FILES_MATCHING PATTERN "*.html" PATTERN "*.png")

# Installs the built tree into a folder of the build tree and checks what lands where.
add_test(NAME install_layout
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                 -DPREFIX=${CMAKE_BINARY_DIR}/install-check
                 -DBINDIR=${CMAKE_INSTALL_BINDIR} -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
                 -DDATADIR=${CMAKE_INSTALL_DATADIR}
                 -DMANUAL_DIR=${PROJECT_SOURCE_DIR}/src/platform/help/manual
                 -P ${PROJECT_SOURCE_DIR}/tests/platform/help/InstallCheck.cmake)

add_test(NAME desktop_files_validate
         COMMAND ${PROJECT_SOURCE_DIR}/tests/platform/help/desktop_files_check.sh
                 ${PROJECT_SOURCE_DIR}/data/kadrino.desktop
                 ${PROJECT_SOURCE_DIR}/data/org.example.Kadrino.metainfo.xml ${PROJECT_VERSION})
