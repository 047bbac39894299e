# The Debian package: `cmake --build build --target package` writes
# gleanfold_<version>_<arch>.deb into the build folder from the install rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gleanfold)
# The project's fourth version field is internal; packages carry three.
set(CPACK_PACKAGE_VERSION
    ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(CPACK_PACKAGE_CONTACT "Tamberlin <tamberlin@gleanfold.org>")
set(CPACK_PACKAGE_VENDOR Tamberlin)
set(CPACK_PACKAGE_HOMEPAGE_URL https://www.gleanfold.org/)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "gather pictures and text from web pages")
set(CPACK_PACKAGE_DESCRIPTION [[
Gleanfold opens a web page in a browser pane inside its window and lists
every picture on the page as soon as it has loaded. One click downloads them
all into a chosen folder, each optionally re-encoded as a JPEG of quality 80,
in place or as a compressed copy beside the untouched file; every run is
written to a log.

It also previews a picture with its file size, captures the headings and
paragraphs of a page into a text file named after the page title, and
compresses pictures already on disk as JPEG: one file or a whole folder
tree. The window's texts are Chinese.]])

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Debug information stays in the build folder, out of the package.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program loads or starts at run time without linking it, so
# dpkg-shlibdeps cannot see it: the X11 platform plugin (only recommended by
# Qt's GUI library), the WebP/TIFF picture readers, the browser engine's
# helper process, the CJK fonts of the window's texts and the certificates
# that https downloads check against.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-image-formats-plugins, libqt6webenginecore6-bin, fonts-noto-cjk, ca-certificates")
# Opening the log, a picture or a page goes through the desktop's opener.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

# `package_source` packs the sources alone, without build folders or CPack's
# own output in the tree.
set(CPACK_SOURCE_GENERATOR TXZ)
# Written into a generated CMake file and read back, so no backslashes.
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build[^/]*/" "/_CPack_Packages/" "[.]deb$")

include(CPack)
