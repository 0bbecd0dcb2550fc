# Included from the top-level CMakeLists.txt right after the settings, before
# anything that takes time is configured.
#
# packaging/releases.txt is the release history, newest first, and a package
# is made only of the version on its first line. A build that could make the
# package (one with the program that does not update itself) of any other
# version stops here, at once, rather than at the end of a whole build when
# CPack runs. A build that updates itself may be of another version, as the
# demo's newer release is: it builds and runs, but makes no package.

# Who makes the package: its Maintainer field and the changelog's signature.
set(HALVANE_PACKAGE_MAINTAINER "Halvane <support@${HALVANE_SERVICE_DOMAIN}>")

set(HALVANE_RELEASES_FILE ${CMAKE_CURRENT_LIST_DIR}/releases.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HALVANE_RELEASES_FILE})
file(READ ${HALVANE_RELEASES_FILE} HALVANE_RELEASE_HISTORY)
# The first line that starts with a digit; the lines before it are comments.
if(NOT HALVANE_RELEASE_HISTORY MATCHES "(^|\n)([0-9][^ \n]*) ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]) ")
  message(FATAL_ERROR "packaging/releases.txt holds no release: add a line \"VERSION YYYY-MM-DD notes\" at its top.")
endif()
set(HALVANE_NEWEST_RELEASE "${CMAKE_MATCH_2}")
set(HALVANE_NEWEST_RELEASE_DATE "${CMAKE_MATCH_3}")

if(HALVANE_WITH_GTK AND NOT HALVANE_SELF_UPDATE AND NOT HALVANE_VERSION STREQUAL HALVANE_NEWEST_RELEASE)
  message(FATAL_ERROR "packaging/releases.txt starts with ${HALVANE_NEWEST_RELEASE}, but this build is "
                      "${HALVANE_VERSION}: add a line for ${HALVANE_VERSION} at its top.")
endif()
