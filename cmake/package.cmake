# The Debian package (cpack -G DEB, see scripts/package.sh): both programs, the bridge's udev rule
# (rules reloaded after installing), the window's desktop entry and icon, the manual pages (the
# qrsflash one made from its help texts), the dictionaries and the sample files. Installed below
# /usr the program folder is not writable, so the programs keep their files per user.
include(GNUInstallDirs)
set(pkg ${CMAKE_SOURCE_DIR}/resources/package)
set(pkg_out ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${pkg_out})

install(TARGETS qrsflash Varnoluxe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS qrsrender LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/varnoluxe)
install(FILES ${CMAKE_SOURCE_DIR}/resources/udev/60-qrs480v-bridge.rules DESTINATION lib/udev/rules.d)
install(FILES ${pkg}/varnoluxe.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pkg}/varnoluxe.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_BINARY_DIR}/src/udLib/dict/DICT_0000 DESTINATION ${CMAKE_INSTALL_DATADIR}/varnoluxe/Dict
        RENAME Dict_Deutsch.txt)
install(FILES ${CMAKE_BINARY_DIR}/src/udLib/dict/DICT_0001 DESTINATION ${CMAKE_INSTALL_DATADIR}/varnoluxe/Dict
        RENAME Dict_English.txt)
install(FILES ${CMAKE_SOURCE_DIR}/resources/samples/QRS480V_bridge_template.txt
              ${CMAKE_BINARY_DIR}/src/uhLib/firmware/previous_G10.31.hex
        DESTINATION ${CMAKE_INSTALL_DATADIR}/varnoluxe/samples)

# Manual pages and the package's documents, compressed as Debian wants them.
find_program(HELP2MAN help2man)
find_program(GZIP gzip REQUIRED)
configure_file(${pkg}/changelog.in ${pkg_out}/changelog @ONLY)
set(pkg_docs ${pkg_out}/changelog.gz ${pkg_out}/Varnoluxe.1.gz)
add_custom_command(OUTPUT ${pkg_out}/changelog.gz
                   COMMAND ${GZIP} -9nc ${pkg_out}/changelog > ${pkg_out}/changelog.gz
                   DEPENDS ${pkg_out}/changelog)
add_custom_command(OUTPUT ${pkg_out}/Varnoluxe.1.gz
                   COMMAND ${GZIP} -9nc ${pkg}/Varnoluxe.1 > ${pkg_out}/Varnoluxe.1.gz
                   DEPENDS ${pkg}/Varnoluxe.1)
if(HELP2MAN)
  add_custom_command(OUTPUT ${pkg_out}/qrsflash.1.gz
                     COMMAND ${CMAKE_COMMAND} -DQRSFLASH=$<TARGET_FILE:qrsflash> -DHELP2MAN=${HELP2MAN}
                             -DOUT=${pkg_out}/qrsflash.1 -P ${CMAKE_SOURCE_DIR}/cmake/manpage.cmake
                     COMMAND ${GZIP} -9nf ${pkg_out}/qrsflash.1
                     DEPENDS qrsflash ${CMAKE_SOURCE_DIR}/cmake/manpage.cmake
                     COMMENT "Generating the qrsflash manual page from its help texts")
  list(APPEND pkg_docs ${pkg_out}/qrsflash.1.gz)
  install(FILES ${pkg_out}/qrsflash.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: the package is built without the qrsflash manual page")
endif()
add_custom_target(qrs_package_files ALL DEPENDS ${pkg_docs})
install(FILES ${pkg_out}/Varnoluxe.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${pkg_out}/changelog.gz ${pkg}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/varnoluxe)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnoluxe)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for QRS-480V instruments")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Finds a QRS-480V instrument on its USB bridge, shows its identity,
mirrors its display and keys, updates its firmware (through the running
firmware or the in-circuit programmer on the bridge's pins), exports and
imports parameter datasets and logs every step. Contains the window program
Varnoluxe and the command-line tool qrsflash, which updates many devices
at once.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Calvestrin Flash Tool developers <service@calvestrin.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev, qt6-translations-l10n")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${pkg}/postinst ${pkg}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
