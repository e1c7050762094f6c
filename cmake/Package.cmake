# A Debian package of the installed tree: cpack -G DEB in a release build (scripts/package.sh).
# Its dependencies are worked out from the shared libraries the program links.
set(CPACK_PACKAGE_NAME kadrino)
set(CPACK_PACKAGE_VENDOR "Kadrino")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Stop-motion capture tool")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Kadrino grabs a stop-motion film from a camera one frame at a time. After every grab "
       "the movie is a complete AVI file: play it back, step through it, loop a stretch and "
       "lay a frame over the live picture as an onion skin.")
set(CPACK_PACKAGE_CONTACT "Kadrino developers <kadrino@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kadrino.example.org/")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)
