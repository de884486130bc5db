# Installing, and the Debian package: `cpack -G DEB` in the build folder makes
# <package>_<version>_<architecture>.deb. The installed program finds its files from where
# it stands: prefix/share/<package>/ beside prefix/bin/, its printable cards in
# prefix/share/doc/<package>/.
if(NOT SORVIK_CONTENT)
  return()  # without the generated content there is nothing a user could run
endif()

set(SORVIK_SHARE share/${SORVIK_PACKAGE_NAME})
set(SORVIK_DOC share/doc/${SORVIK_PACKAGE_NAME})
set(SORVIK_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)

# The release's date is the build's (SOURCE_DATE_EPOCH's when it is set, for a build that
# must come out the same).
string(TIMESTAMP SORVIK_RELEASE_YEAR "%Y" UTC)
string(TIMESTAMP SORVIK_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP SORVIK_RELEASE_TIME "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/app.desktop.in
               ${SORVIK_PACKAGE_FILES}/${SORVIK_IDENTIFIER}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/app.metainfo.xml.in
               ${SORVIK_PACKAGE_FILES}/${SORVIK_IDENTIFIER}.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/copyright.in ${SORVIK_PACKAGE_FILES}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/changelog.in ${SORVIK_PACKAGE_FILES}/changelog @ONLY)
string(TOUPPER ${SORVIK_PACKAGE_NAME} SORVIK_PACKAGE_NAME_UPPER)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/sorvik-hewan.6.in ${SORVIK_PACKAGE_FILES}/${SORVIK_PACKAGE_NAME}.6
               @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/sorvik-cards.1.in ${SORVIK_PACKAGE_FILES}/sorvik-cards.1 @ONLY)
# Debian wants the changelog and the manual pages compressed to the full, without a time
# stamp in the gzip header.
foreach(file changelog ${SORVIK_PACKAGE_NAME}.6 sorvik-cards.1)
  execute_process(COMMAND gzip -9nc ${SORVIK_PACKAGE_FILES}/${file}
                  OUTPUT_FILE ${SORVIK_PACKAGE_FILES}/${file}.gz RESULT_VARIABLE gzipped)
  if(NOT gzipped EQUAL 0)
    message(FATAL_ERROR "package: gzip could not compress ${file}")
  endif()
endforeach()

install(TARGETS sorvik sorvik-cards RUNTIME DESTINATION bin)
# The build's program is "sorvik"; installed, it goes by the package's name.
install(CODE "file(RENAME \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/sorvik\"
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${SORVIK_PACKAGE_NAME}\")")
install(DIRECTORY ${CMAKE_BINARY_DIR}/resources/ DESTINATION ${SORVIK_SHARE}/resources)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/scenes/ DESTINATION ${SORVIK_SHARE}/scenes)
install(DIRECTORY ${CMAKE_BINARY_DIR}/streaming/ DESTINATION ${SORVIK_SHARE}/streaming)
install(DIRECTORY ${SORVIK_CONTENT_EXTRA_DIR}/icons/ DESTINATION share/icons)
install(FILES ${SORVIK_PACKAGE_FILES}/${SORVIK_IDENTIFIER}.desktop DESTINATION share/applications)
install(FILES ${SORVIK_PACKAGE_FILES}/${SORVIK_IDENTIFIER}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${SORVIK_PACKAGE_FILES}/${SORVIK_PACKAGE_NAME}.6.gz DESTINATION share/man/man6)
install(FILES ${SORVIK_PACKAGE_FILES}/sorvik-cards.1.gz DESTINATION share/man/man1)
install(FILES ${SORVIK_CONTENT_EXTRA_DIR}/cards.pdf ${SORVIK_PACKAGE_FILES}/copyright
              ${SORVIK_PACKAGE_FILES}/changelog.gz DESTINATION ${SORVIK_DOC})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SORVIK_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${SORVIK_VERSION})
set(CPACK_PACKAGE_VENDOR "Kirna Studio")
set(CPACK_PACKAGE_CONTACT "Kirna Studio <${SORVIK_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "children's animal-learning application in Indonesian")
# Debian wants the lines of the long description no longer than 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "${SORVIK_PRODUCT_NAME} teaches children animals, with a parent nearby. In a learning"
  "mode the chosen 3D animal grows in, says its name and its call, and turns and"
  "zooms under the fingers or the mouse. In an augmented-reality mode the camera"
  "sees printed animal cards and each card shows its animated animal; the cards to"
  "print come with the package.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${SORVIK_LINK_KIRNA})
# The libraries come from the binaries (dpkg-shlibdeps); the labels' font and the opener of
# addresses are files and programs the binaries do not link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libgl1-mesa-dri")
include(CPack)
