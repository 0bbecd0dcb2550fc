# Included from the top-level CMakeLists.txt, where CPack must be set up.
# The Debian package. A packaged program is replaced by its package manager,
# never by itself: the package is made only from a build without self-update.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvane)
set(CPACK_PACKAGE_VERSION ${HALVANE_VERSION})
set(CPACK_PACKAGE_VENDOR "Halvane")
set(CPACK_PACKAGE_CONTACT "${HALVANE_PACKAGE_MAINTAINER}")
# The Description field: the synopsis on its first line, then the long
# description, which says more than the synopsis (CPack writes the two one
# after the other). One string, not a list of them: CMake would join those
# with ";", and every line would start with it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Member records, check-in and presentations for churches")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Halvane shows the hosted Halvane web app in a window of its own and adds\n"
       "check-in that keeps working with no internet, stage and audience outputs\n"
       "held full screen on chosen screens, payment and sign-in popups, downloads\n"
       "that never overwrite and a window that keeps its place between starts.\n"
       "\n"
       "The packaged program is updated by its package: it tells when a newer\n"
       "version is published, and never downloads or installs one itself.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${HALVANE_SERVICE_DOMAIN}/")
# Dependencies come from the libraries that the program file links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The decoders of H.264 video and AAC sound, the formats of most MP4 clips
# that a church plays on its outputs; the desktop portal, through which GTK
# and WebKit ask the desktop for its settings and dialogs; and a spelling
# dictionary for the page's text fields (any language's will do; the program
# checks in the locale's languages that have one). Recommended, as Debian's
# WebKit package does with the first two: apt installs them with the program,
# and everything else works without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gstreamer1.0-libav, xdg-desktop-portal-gtk, hunspell-en-us | hunspell-dictionary")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package_check.cmake)
# Folders 0755 whatever the builder's umask (the files' modes come from the
# install rules).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_modes.cmake)
include(CPack)
