# Installing (cmake --install) and the Debian packages (make package, CPack):
# lx70-updater (the updater, the udev rule that lets the seat's user open the
# stick's ttys, its man page, bash completion, copyright and changelog) and
# lx70-stick-sim (the simulated stick and its man page), a package of its own
# so that the test tool is not installed for every user of the updater.
if(LX70_CORE_ONLY OR NOT LX70_PLATFORM STREQUAL "posix")
  return()
endif()
include(GNUInstallDirs)

install(TARGETS lx70-updater RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT updater)
install(TARGETS lx70-stick-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
# udev reads rules from <prefix>/lib/udev/rules.d (/usr/lib on Debian).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/70-lx70-updater.rules DESTINATION lib/udev/rules.d COMPONENT updater)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lx70-updater.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME lx70-updater COMPONENT updater)

# Man pages and the changelog are installed compressed, without a time
# stamp (reproducible).
function(lx70_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()
set(lx70_man_page ${CMAKE_BINARY_DIR}/man/lx70-updater.1.gz)
set(lx70_sim_man_page ${CMAKE_BINARY_DIR}/man/lx70-stick-sim.1.gz)
set(lx70_changelog ${CMAKE_BINARY_DIR}/man/changelog.gz)
lx70_gzip(${PROJECT_SOURCE_DIR}/packaging/lx70-updater.1 ${lx70_man_page})
lx70_gzip(${PROJECT_SOURCE_DIR}/packaging/lx70-stick-sim.1 ${lx70_sim_man_page})
lx70_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${lx70_changelog})
add_custom_target(lx70_man_page ALL DEPENDS ${lx70_man_page} ${lx70_sim_man_page} ${lx70_changelog})
install(FILES ${lx70_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT updater)
install(FILES ${lx70_sim_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sim)
foreach(package lx70-updater lx70-stick-sim)
  if(package STREQUAL "lx70-updater")
    set(component updater)
  else()
    set(component sim)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${lx70_changelog}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lx70-updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "LX70 Updater maintainers <maintainers@lx70-updater.invalid>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL updater sim)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Library dependencies as dpkg-shlibdeps finds them in the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/deb)

set(CPACK_DEBIAN_UPDATER_PACKAGE_NAME lx70-updater)
set(CPACK_COMPONENT_UPDATER_DESCRIPTION
    "firmware updater for the LX70 USB modem stick\nFinds the LX70 stick's serial ports in the kernel's device list, saves its NV items, flashes the firmware set it carries and writes the NV items back. Terminal form, --auto transcript (--json for programs) and service commands (info, nv-backup, nv-restore).")
# The rule is reloaded when it comes and when it goes.
set(CPACK_DEBIAN_UPDATER_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst;${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_UPDATER_PACKAGE_SUGGESTS lx70-stick-sim)

set(CPACK_DEBIAN_SIM_PACKAGE_NAME lx70-stick-sim)
set(CPACK_COMPONENT_SIM_DESCRIPTION
    "simulated LX70 USB modem stick for trying lx70-updater\nPlays one or more LX70 sticks on pseudo-terminals, with scripted faults, and judges the update afterwards; for demos and tests without hardware.")
include(CPack)
