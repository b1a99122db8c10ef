# The Debian package, made by CPack from exactly what `cmake --install` stages, so a source
# install and the package cannot drift apart. dev/package.sh is the one command that makes it.
include(GNUInstallDirs)
set(c3_doc ${CMAKE_INSTALL_DATADIR}/doc/corvane3-player)

# Debian keeps the changelog gzipped (without a time stamp, so the package is reproducible).
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
                   COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
                           > ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(c3_package_docs ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${c3_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane3-player)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # corvane3-player_<version>_<arch>.deb
set(CPACK_PACKAGE_CONTACT "Corvane III music player authors <authors@corvane3-player.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "adaptive music player for the Corvane III soundtrack")
# The first line of the package's description is the summary above; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The game Corvane III keeps its music as short stems that track scripts layer
at run time, so the music keeps changing. This player re-creates that music
outside the game from the game's own stem files: 27 tracks in a list, play,
pause, stop, volume, automatic advance and names of your own for the tracks.
It is driven by media keys, MPRIS and its command line.
.
It ships no music. Without the game it makes a demo set of synthesised stems.
corvane3-render writes a track's music, its course and a timeline picture.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${C3_WEBSITE_URL})
# Dependencies come from the binaries (dpkg-shlibdeps), never typed by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's Wayland platform: without it the player runs through XWayland on a Wayland desktop.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
