# The unit tests in the Windows cross build (included by tests/CMakeLists.txt
# when WIN32). ctest runs them under Wine through CMAKE_CROSSCOMPILING_EMULATOR
# (tools/wine/wine-run); `make test` prepares the Wine session they need.

# GoogleTest built with the cross compiler from the sources of Debian's
# googletest package.
set(LX70_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
if(NOT EXISTS ${LX70_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${LX70_GOOGLETEST_SOURCE} (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${LX70_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()

# The simulated stick's device model and its in-memory host; the host on
# pseudo-terminals is posix by nature.
file(GLOB lx70sim_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/sim/*.cpp)
list(REMOVE_ITEM lx70sim_sources ${PROJECT_SOURCE_DIR}/src/sim/pty_stick_host.cpp)
add_library(lx70sim STATIC ${lx70sim_sources})
target_include_directories(lx70sim PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(lx70sim PUBLIC lx70_link lx70_platform lx70fakes PRIVATE lx70_warnings)

# The image set generator for the firmware tests, and the generated set
# (seen by the Windows programs on Wine's drive Z:, which is /).
add_library(lx70_image_set_generator STATIC ${PROJECT_SOURCE_DIR}/tools/image_set_generator.cpp)
target_include_directories(lx70_image_set_generator PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lx70_image_set_generator PUBLIC lx70_firmware PRIVATE lx70_warnings)
add_library(lx70_image_set_path INTERFACE)
target_compile_definitions(lx70_image_set_path INTERFACE LX70_IMAGE_SET_DIR_BUILT="Z:${LX70_IMAGE_SET_BUILT}")
add_custom_target(lx70_image_set DEPENDS ${LX70_IMAGE_SET_BUILT}/.complete)
add_dependencies(lx70_image_set_path lx70_image_set)

# Tests that are posix by nature are left out here: those that include a
# posix header or a helper of the posix back ends (pseudo-terminals and
# termios, the prefix that shows a Linux machine the Windows way, child
# processes on Linux). tests/CMakeLists.txt drops the files this finds.
set(lx70_posix_only_tests "")
file(GLOB_RECURSE lx70_all_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
foreach(test_file IN LISTS lx70_all_tests)
  file(STRINGS ${test_file} posix_includes REGEX
       "^#include [<\"](unistd\\.h|termios\\.h|fcntl\\.h|sys/[a-z_]+\\.h|platform/posix/|support/temp_prefix\\.h|sim/pty_stick_host\\.h)")
  if(posix_includes)
    list(APPEND lx70_posix_only_tests ${test_file})
  endif()
endforeach()
list(LENGTH lx70_posix_only_tests lx70_posix_only_count)
message(STATUS "Windows build: ${lx70_posix_only_count} posix-only test files left out")

function(lx70_windows_test_links)
  foreach(target lx70_firmware_tests lx70_ui_tests)
    if(TARGET ${target})
      target_link_libraries(${target} PRIVATE lx70_image_set_path)
    endif()
  endforeach()
  if(TARGET lx70_firmware_tests)
    target_link_libraries(lx70_firmware_tests PRIVATE lx70_image_set_generator)
  endif()
endfunction()
cmake_language(DEFER CALL lx70_windows_test_links)

# The win32 back ends' tests carry resources of their own.
function(lx70_win32_tests_resources)
  if(NOT TARGET lx70_win32_tests)
    return()
  endif()
  set(rc ${CMAKE_CURRENT_SOURCE_DIR}/win32/win32_tests.rc)
  target_sources(lx70_win32_tests PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
    "${LX70_IMAGE_SET_BUILT}/.complete;${lx70_form_outputs};${CMAKE_CURRENT_SOURCE_DIR}/win32/win32_tests.manifest")
  target_include_directories(lx70_win32_tests PRIVATE ${LX70_IMAGE_SET_BUILT} ${lx70_form_resources}
                                                      ${CMAKE_CURRENT_SOURCE_DIR}/win32)
  target_link_libraries(lx70_win32_tests PRIVATE lx70_image_set_path lx70_ui_win32)
endfunction()
cmake_language(DEFER CALL lx70_win32_tests_resources)

# End to end under Wine: LX70Updater.exe, played by lx70-wine-driver.exe,
# against the Linux build's simulated stick shown in the Wine prefix.
add_executable(lx70-wine-driver ${CMAKE_CURRENT_SOURCE_DIR}/win32/e2e/wine_driver.cpp
                                ${PROJECT_SOURCE_DIR}/src/platform/win32/wide_text.cpp)
target_include_directories(lx70-wine-driver PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(lx70-wine-driver PRIVATE gdi32 user32 version lx70_warnings)
set_target_properties(lx70-wine-driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(lx70-wine-driver LX70Updater lx70-wine-registry)

set(LX70_LINUX_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/default CACHE PATH
    "The Linux build whose lx70-stick-sim the end-to-end tests under Wine use")
foreach(mode serial update sticks second-copy german dpi)
  add_test(NAME WineE2E.${mode}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/win32/e2e/wine_e2e.sh ${mode} ${CMAKE_BINARY_DIR}/bin
                   ${LX70_LINUX_BUILD_DIR}/bin/lx70-stick-sim ${LX70_IMAGE_SET_BUILT}
                   ${CMAKE_BINARY_DIR}/e2e-output/${mode})
  # One updater at a time: they share the single-instance mutex and the
  # work folder of the Wine prefix.
  set_tests_properties(WineE2E.${mode} PROPERTIES TIMEOUT 1200 SKIP_RETURN_CODE 77
                       RESOURCE_LOCK lx70_wine_updater LABELS e2e
                       ENVIRONMENT LX70_WIN32_TESTS=$<TARGET_FILE:lx70_win32_tests>)
endforeach()

# The installer and the signatures, checked on the build host (`make msi`
# builds the packages first).
if(TARGET msi)
  set(lx70_check_installer ${CMAKE_CURRENT_SOURCE_DIR}/win32/package/check_installer.sh)
  add_test(NAME Installer.package
           COMMAND ${lx70_check_installer} package ${LX70_MSI} $<TARGET_FILE:LX70Updater> ${PROJECT_VERSION}
                   ${LX70_INSTALLER_UPGRADE_CODE})
  add_test(NAME Installer.signatures
           COMMAND ${lx70_check_installer} signatures ${LX70_SIGN_CA_FILE} $<TARGET_FILE:LX70Updater>
                   $<TARGET_FILE:lx70_reset_usb> ${LX70_MSI})
  add_test(NAME Installer.signer COMMAND ${lx70_check_installer} signer ${lx70_sign})
  set_tests_properties(Installer.package Installer.signatures Installer.signer PROPERTIES TIMEOUT 300 LABELS package)

  # Under Wine: installed, upgraded, used for a whole update, uninstalled.
  add_test(NAME WineE2E.install
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/win32/e2e/wine_e2e.sh install ${CMAKE_BINARY_DIR}/bin
                   ${LX70_LINUX_BUILD_DIR}/bin/lx70-stick-sim ${LX70_IMAGE_SET_BUILT}
                   ${CMAKE_BINARY_DIR}/e2e-output/install)
  set_tests_properties(WineE2E.install PROPERTIES TIMEOUT 1200 SKIP_RETURN_CODE 77
                       RESOURCE_LOCK lx70_wine_updater LABELS "e2e;package"
                       ENVIRONMENT "LX70_MSI=${LX70_MSI};LX70_MSI_OLDER=${LX70_MSI_OLDER};LX70_VERSION=${PROJECT_VERSION};LX70_MSI_OLDER_VERSION=${LX70_MSI_OLDER_VERSION};LX70_SIGN_CA_FILE=${LX70_SIGN_CA_FILE}")
endif()
