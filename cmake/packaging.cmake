# Installing (cmake --install) and the Debian package (make package, CPack):
# the two programs, the udev rule that lets the seat's user open the stick's
# ttys, and the man page.
if(LX70_CORE_ONLY OR NOT LX70_PLATFORM STREQUAL "posix")
  return()
endif()
include(GNUInstallDirs)

install(TARGETS lx70-updater lx70-stick-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# udev reads rules from <prefix>/lib/udev/rules.d (/usr/lib on Debian).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/70-lx70-updater.rules DESTINATION lib/udev/rules.d)

# Man pages are installed compressed, without a time stamp (reproducible).
set(lx70_man_page ${CMAKE_BINARY_DIR}/man/lx70-updater.1.gz)
add_custom_command(
  OUTPUT ${lx70_man_page}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/lx70-updater.1 > ${lx70_man_page}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/lx70-updater.1
  VERBATIM)
add_custom_target(lx70_man_page ALL DEPENDS ${lx70_man_page})
install(FILES ${lx70_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lx70-updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for the LX70 USB modem stick")
set(CPACK_PACKAGE_DESCRIPTION
    "Finds the LX70 stick's serial ports in the kernel's device list, saves its NV items, flashes the firmware set it carries and writes the NV items back. Terminal form, --auto transcript and service commands (info, nv-backup, nv-restore); lx70-stick-sim, a simulated stick, for trying it out.")
set(CPACK_PACKAGE_CONTACT "LX70 Updater maintainers <maintainers@lx70-updater.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Library dependencies as dpkg-shlibdeps finds them in the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/deb)
include(CPack)
