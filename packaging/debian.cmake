# The Debian package, made by CPack from the install rules:
#     cmake --build --preset default --target package
# writes quillmere_<version>_amd64.deb into the build folder.

include(GNUInstallDirs)

set(QM_MAINTAINER "Quillmere maintainers <maintainers@quillmere.example>")

# The changelog's date in the form Debian wants (RFC 2822), from the release date.
execute_process(COMMAND date -u -R -d ${QM_RELEASE_DATE}
    OUTPUT_VARIABLE QM_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# Debian keeps the copyright and the changelog, compressed without name or time, in the
# package's documentation folder. The version has no Debian revision, so this is a
# native package, whose changelog is named changelog.gz.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${QM_GZIP} -9nkf changelog
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/packaging
    VERBATIM)
add_custom_target(quillmere_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
set(QM_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quillmere)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${QM_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QM_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "browse and save the public data of a mobile game")
# Debian shows the description as written: lines within 80 columns, an empty line
# between paragraphs.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Quillmere gathers the public hero, item and inscription catalogues of the\n"
    "mobile game 王者荣耀 from the game's official web site and image server,\n"
    "shows them in three lists and saves what you tick into a folder tree: hero\n"
    "heads, skill icons, skin posters, history and story texts, voice lines, hero\n"
    "cards, and item and inscription icons.\n"
    "\n"
    "The same downloads run from a terminal without a display (quillmere download,\n"
    "quillmere list).")
# The package's program lives in /usr/bin whatever prefix the build was configured with;
# app/window/start_up.cpp counts that folder as installed too.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the linker does not see: Qt loads its image and multimedia plug-ins at run time
# (on Debian 12 they ship in libqt6gui6 and libqt6multimedia6, which shlibdeps already
# names), and the multimedia plug-in plays the MP3 voice sample through GStreamer's
# playbin, type finding and audio conversion (plugins-base) and its ID3, MP3 parser,
# mpg123 decoder and audio sinks (plugins-good).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-noto-cjk)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
