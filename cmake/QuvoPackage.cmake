# The Debian package of quvo-host, made by CPack from what `cmake --install`
# installs. scripts/package.sh configures a build of its own for it (prefix
# /usr, the program's libraries in lib/i386-linux-gnu/quvo-host) and runs
# cpack there.

# What Debian asks of every package besides its files: the copyright, and a
# changelog, compressed.
set(QUVO_PACKAGE_DOC "share/doc/quvo-host")
install(FILES "${PROJECT_SOURCE_DIR}/package/copyright" DESTINATION "${QUVO_PACKAGE_DOC}")
include(Gzipped)
set(QUVO_CHANGELOG "${CMAKE_BINARY_DIR}/package/changelog.gz")
quvo_gzipped("${PROJECT_SOURCE_DIR}/package/changelog" "${QUVO_CHANGELOG}")
add_custom_target(quvo-changelog ALL DEPENDS "${QUVO_CHANGELOG}")
install(FILES "${QUVO_CHANGELOG}" DESTINATION "${QUVO_PACKAGE_DOC}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quvo-host)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed with DESTDIR, so that the install step sees the prefix /usr and
# writes /usr/... into the program's absolute run path entry, not the
# staging folder's path.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Quvo Render Bars maintainers <maintainers@users.noreply.c-seed-9bcbf8c3.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "image effect editor covering pictures with soft concentric bands")
set(CPACK_DEBIAN_FILE_NAME "quvo-host_${PROJECT_VERSION}_i386.deb")
# Everything is built for 32-bit x86, whatever dpkg's own architecture.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary first and indents these lines, an empty one
# becoming " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Quvo Render Bars covers a picture with soft concentric bands: the intensity
rises from black at a band's edge to the colour chosen at its centre, and
the bands are self-similar curves about the picture's lower-left corner.
Pixels of the picture's transparent colour are left as they are.

quvo-host opens PNG, JPEG, TIFF, WebP, BMP, Netpbm and GIF pictures in an
editor window with the effect's dialog and its live preview, Undo and Redo,
and runs the same effect from the command line on one picture or many.")
# The libraries' needs found by dpkg-shlibdeps, the program's own libraries
# among the binaries it reads; the fonts the window system draws with are
# files, which it cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_INSTALL_PREFIX}/${QUVO_INSTALL_LIBDIR}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# Folders the package shares with others are not its own to own.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
