# The Debian package (`cpack -G DEB` in a release build): the two delivered
# programs, the desktop entry that claims mirelo:// links, and the icon. The
# package manager updates a packaged launcher; it never replaces itself.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirelo-launcher)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillane Ostrey Developments")
set(CPACK_PACKAGE_CONTACT "Quillane Ostrey Developments")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Game launcher (the product file names the game)")
set(CPACK_PACKAGE_DESCRIPTION
    "Mirelo Launcher signs the player in, installs, updates, verifies and starts the studio's games.\nIt holds the desktop program gatewright and the console program gatewright-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

if(MIRELO_TESTS AND CMAKE_BUILD_TYPE STREQUAL "Release")
  add_test(NAME debian_package COMMAND ${PROJECT_SOURCE_DIR}/desktop/tests/package_test.sh ${PROJECT_BINARY_DIR})
endif()
