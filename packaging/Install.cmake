# Install rules and the Debian package. The program finds its shared files
# in <bin>/../share/tessavon-reader/, so the tree below any prefix (or an
# unpacked package) works where it lies.
include(GNUInstallDirs)

# The icon theme's PNGs, drawn by the program's own artwork code.
add_executable(reader_make_icons ${CMAKE_SOURCE_DIR}/packaging/make_icons.cpp)
target_link_libraries(reader_make_icons PRIVATE reader_lib)
set(READER_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(READER_ICON_SIZES 16 22 24 32 48 64 128 256)
set(READER_ICON_FILES "")
foreach(size ${READER_ICON_SIZES})
  list(APPEND READER_ICON_FILES ${READER_ICON_DIR}/hicolor/${size}x${size}/apps/tessavon-reader.png)
endforeach()
add_custom_command(OUTPUT ${READER_ICON_FILES}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:reader_make_icons> ${READER_ICON_DIR}
  DEPENDS reader_make_icons
  COMMENT "Drawing the program icon")
# Debian keeps manual pages compressed; -n leaves no time stamp in it.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/tessavon-reader.1.gz
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/tessavon-reader.1 > ${CMAKE_BINARY_DIR}/tessavon-reader.1.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/tessavon-reader.1)
add_custom_target(reader_install_files ALL
  DEPENDS ${READER_ICON_FILES} ${CMAKE_BINARY_DIR}/tessavon-reader.1.gz)

set(READER_SHARE ${CMAKE_INSTALL_DATADIR}/tessavon-reader)
install(TARGETS tessavon-reader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/tessavon-readerLng.ini DESTINATION ${READER_SHARE})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/help DESTINATION ${READER_SHARE})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tessavon-reader.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/example.tessavon.Reader.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${READER_ICON_DIR}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${CMAKE_BINARY_DIR}/tessavon-reader.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME tessavon-reader)
set(CPACK_PACKAGE_VENDOR "Tessavon")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reader for long texts that reads them aloud")
set(CPACK_PACKAGE_DESCRIPTION "Shows a long text as two facing pages on a drawn book cover and reads it
aloud through eSpeak NG and Speech Dispatcher, with a pointer beside the
spoken line. Opens plain text, HTML, FB2, RTF and Word documents; keeps a
library, a table of contents and a pronunciation dictionary.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tessavon Reader developers <reader@tessavon.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries from the binary (dpkg-shlibdeps); the rest is what the program
# uses at run time: eSpeak NG's voices, the speech
# daemon, the Word converter and Qt's own translations.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "espeak-ng-data")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "speech-dispatcher, speech-dispatcher-espeak-ng, abiword, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libreoffice-writer")
set(CPACK_STRIP_FILES ON)
include(CPack)
