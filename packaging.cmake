# The Debian package: cpack -G DEB in a build tree writes tavo_VERSION_ARCH.deb
# with the files of the install step under /usr and the library dependencies
# that dpkg-shlibdeps finds in the programs.
set(CPACK_PACKAGE_NAME tavo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The tavo developers")
# Who answers for the package: its Maintainer field and the signature of the
# changelog's entries. By default the builder named by Debian's DEBFULLNAME
# and DEBEMAIL (as dch takes them), else an address of the reserved .invalid
# domain, which mail never reaches: a package meant for others sets its own,
# -DTAVO_MAINTAINER="Name <address>".
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(default_maintainer "The tavo developers <tavo@tavo.invalid>")
endif()
set(TAVO_MAINTAINER "${default_maintainer}" CACHE STRING
  "Maintainer of the Debian package: \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${TAVO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "installer, reader and packet tool for collections of code snippets")
# The long description, wrapped as Debian wants it; the empty line parts two
# paragraphs.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "tavo-update installs a release of new source-code snippets into a user's\n"
  "collection of packet files (*.TVO, packed with LZHUF): it merges the new\n"
  "snippets into the user's packets, skips those already there, removes\n"
  "obsolete ones, shows its progress full-screen in the terminal and ends in a\n"
  "viewer for the release notes.\n"
  "\n"
  "tvo keeps a collection and builds a release: it lists, tests, extracts, adds\n"
  "and deletes the snippets of packet files, computes their keys, shows text\n"
  "files in the viewer and bundles the installer with a release.\n"
  "\n"
  "klipad reads a collection full-screen: its packets, their snippets in four\n"
  "sort orders, a snippet in the viewer; it finds a text in the headers or the\n"
  "texts of the whole collection and extracts snippets into files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-bsd")
include(CPack)

# The package's copyright file and changelog, made from LICENSE and
# CHANGELOG.md (debian_docs.cmake tells how) and installed where Debian keeps
# them, from source too.
include(debian_docs.cmake)
tavo_debian_docs(${PROJECT_BINARY_DIR}/debian "${TAVO_MAINTAINER}")
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND ${GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/debian/changelog > ${PROJECT_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
  COMMENT "Compressing the Debian changelog")
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
