# The Debian package: cpack -G DEB in a build tree writes tavo_VERSION_ARCH.deb
# with the files of the install step under /usr and the library dependencies
# that dpkg-shlibdeps finds in the programs.
set(CPACK_PACKAGE_NAME tavo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The tavo developers")
set(CPACK_PACKAGE_CONTACT "The tavo developers <tavo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "update installer, reader and packet tool for a collection of source-code snippets")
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
