# Install layout and the Debian package (CPack).
#
#   <prefix>/bin/                      Corvel, corvel-cli, Quenby, cnc-sim, adapter-sim
#   <prefix>/share/corvel/language/    the language files
#   <prefix>/share/applications/       desktop entries of Corvel and Quenby
#   <prefix>/share/icons/hicolor/scalable/apps/   their icons
#   <prefix>/lib/systemd/system/       corvel-automode@.service (corvel-cli serve)
#   <prefix>/share/doc/corvel/         README, docs, an example service settings file
#
# An installed program finds <prefix>/share/corvel/ from its own folder and keeps
# its writable files in the user's data folder (platform/Platform.cpp).

include(GNUInstallDirs)
set(CORVEL_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/corvel")
set(CORVEL_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/corvel")

# The shared folder as the programs find it from their own (bin/ -> ../share/corvel).
file(RELATIVE_PATH _corvel_data_from_bin "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CORVEL_INSTALL_DATADIR}")
target_compile_definitions(corvel_platform PRIVATE CORVEL_PREFIX_DATA_FROM_BIN="${_corvel_data_from_bin}")

if(WIN32)
  return()
endif()

install(TARGETS Corvel corvel-cli Quenby cnc-sim adapter-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY "${CMAKE_SOURCE_DIR}/language/" DESTINATION "${CORVEL_INSTALL_DATADIR}/language"
        FILES_MATCHING PATTERN "*.ini")

set(_linux "${CMAKE_CURRENT_LIST_DIR}")
set(_made "${CMAKE_BINARY_DIR}/platform/linux")
# The desktop entries and the service name the programs by their installed path,
# known only when installing (cpack installs under /usr).
install(CODE "
  set(CORVEL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(CORVEL_DOCDIR \"\${CMAKE_INSTALL_PREFIX}/${CORVEL_INSTALL_DOCDIR}\")
  foreach(_in corvel.desktop quenby.desktop corvel-automode@.service)
    configure_file(\"${_linux}/\${_in}.in\" \"${_made}/\${_in}\" @ONLY)
  endforeach()")
install(FILES "${_made}/corvel.desktop" "${_made}/quenby.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_made}/corvel-automode@.service" DESTINATION "lib/systemd/system")
install(FILES "${_linux}/corvel.svg" "${_linux}/quenby.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_SOURCE_DIR}/docs/automode-service.md"
              "${CMAKE_SOURCE_DIR}/docs/automode.md"
        DESTINATION "${CORVEL_INSTALL_DOCDIR}")
install(FILES "${_linux}/corvel-automode.default" DESTINATION "${CORVEL_INSTALL_DOCDIR}/examples")

# The Debian package: scripts/package builds it.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "corvel")
set(CPACK_PACKAGE_VERSION "${CORVEL_FILE_VERSION}")
set(CPACK_PACKAGE_VENDOR "Corvel")
set(CPACK_PACKAGE_CONTACT "Corvel developers <corvel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DNC workstation for CNC machine shops")
set(CPACK_PACKAGE_DESCRIPTION
    "Corvel keeps a library of NC part programs and moves them to and from machine controllers over RS232 serial lines. The package also holds corvel-cli (transfers and auto mode without a window), Quenby (the wireless RS232 adapter setup tool) and the simulators cnc-sim and adapter-sim.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Plugins the libraries load at run time, which the linker does not see: the
# SQLite driver (notes store), the desktop platforms, the SVG image and icon
# plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins, libqt6svg6")
# Qt's own texts (file dialogs, buttons) in the two Chinese languages.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "socat")
include(CPack)
