# The Windows program, LX70Updater.exe, in the cross build (included by the
# top-level CMakeLists.txt when WIN32 and not LX70_CORE_ONLY):
# - the build-time tools, built for the host as an external project
#   (tools/CMakeLists.txt), since the cross compiler's programs cannot run
#   here;
# - ResetUSB.dll, our re-plug library for Windows;
# - the synthetic image set (or LX70_IMAGE_SET_DIR) with that library as
#   the embedded files, compiled in as SOURCEMBN resources from a generated
#   .rc (no .incbin table in this build);
# - the form's dialog template and pictures, generated from the form's
#   layout table;
# - the Win32 toolkit (src/ui/win32) and the program itself.
include(ExternalProject)
enable_language(RC)

set(LX70_IMAGE_SET_DIR "" CACHE PATH "Embed the firmware image set from this folder instead of the generated one")

set(lx70_host_tools ${CMAKE_BINARY_DIR}/host-tools)
set(lx70_make_image_set ${lx70_host_tools}/lx70_make_image_set)
set(lx70_make_form_resources ${lx70_host_tools}/lx70_make_form_resources)
ExternalProject_Add(lx70_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools
  BINARY_DIR ${lx70_host_tools}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
  # Ninja finds nothing to do when the generators are unchanged.
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${lx70_make_image_set} ${lx70_make_form_resources} ${lx70_host_tools}/lx70_make_installer_source)

# ResetUSB.dll: C calling convention, the one export Replug.
add_library(lx70_reset_usb SHARED
  ${PROJECT_SOURCE_DIR}/src/platform/win32/replug/reset_usb_win.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/win32/wide_text.cpp)
set_target_properties(lx70_reset_usb PROPERTIES
  OUTPUT_NAME ResetUSB
  PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/replug)
target_include_directories(lx70_reset_usb PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(lx70_reset_usb PRIVATE setupapi lx70_warnings)

# The image set: generated (the same bytes as the posix build's, from the
# same seed) unless a folder is given.
set(LX70_IMAGE_SET_BUILT ${CMAKE_BINARY_DIR}/image_set)
add_custom_command(
  OUTPUT ${LX70_IMAGE_SET_BUILT}/.complete
  COMMAND ${lx70_make_image_set} generate ${LX70_IMAGE_SET_BUILT} --reset-usb $<TARGET_FILE:lx70_reset_usb>
  DEPENDS lx70_host_tools ${lx70_make_image_set} lx70_reset_usb
  COMMENT "Generating the synthetic image set"
  VERBATIM)
if(LX70_IMAGE_SET_DIR)
  set(lx70_embedded_set ${LX70_IMAGE_SET_DIR})
  file(GLOB lx70_embedded_deps CONFIGURE_DEPENDS ${LX70_IMAGE_SET_DIR}/*)
else()
  set(lx70_embedded_set ${LX70_IMAGE_SET_BUILT})
  set(lx70_embedded_deps ${LX70_IMAGE_SET_BUILT}/.complete)
endif()

set(lx70_generated ${CMAKE_BINARY_DIR}/generated)
# Only the .rc of the packing sources is used here.
add_custom_command(
  OUTPUT ${lx70_generated}/lx70_embedded.rc
  BYPRODUCTS ${lx70_generated}/lx70_embedded.S ${lx70_generated}/lx70_embedded_table.cpp
  COMMAND ${lx70_make_image_set} pack ${lx70_embedded_set} ${lx70_generated}/lx70_embedded
          --reset-usb $<TARGET_FILE:lx70_reset_usb>
  DEPENDS lx70_host_tools ${lx70_make_image_set} ${lx70_embedded_deps} lx70_reset_usb
  COMMENT "Writing the embedded files' resource script"
  VERBATIM)

set(lx70_form_resources ${lx70_generated}/form)
set(lx70_form_outputs form_dialog.rc form_pictures.rc program.ico arrow.ico stop.ico ready.bmp running.bmp pass.bmp fail.bmp)
list(TRANSFORM lx70_form_outputs PREPEND ${lx70_form_resources}/)
add_custom_command(
  OUTPUT ${lx70_form_outputs}
  COMMAND ${lx70_make_form_resources} ${lx70_form_resources}
  DEPENDS lx70_host_tools ${lx70_make_form_resources}
  COMMENT "Writing the form's dialog template and pictures"
  VERBATIM)

# The Win32 toolkit of the form.
file(GLOB lx70_ui_win32_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/ui/win32/*.cpp)
add_library(lx70_ui_win32 STATIC ${lx70_ui_win32_sources})
target_link_libraries(lx70_ui_win32 PUBLIC lx70_ui comctl32 comdlg32 gdi32 user32 PRIVATE lx70_warnings)

set(lx70_program_rc ${PROJECT_SOURCE_DIR}/src/ui/win32/lx70_updater.rc)
add_executable(LX70Updater WIN32 ${PROJECT_SOURCE_DIR}/src/app/win32/updater_win_main.cpp ${lx70_program_rc})
set_source_files_properties(${lx70_program_rc} PROPERTIES OBJECT_DEPENDS
  "${lx70_form_outputs};${lx70_generated}/lx70_embedded.rc;${lx70_embedded_deps};${PROJECT_SOURCE_DIR}/src/ui/win32/lx70_updater.manifest")
target_include_directories(LX70Updater PRIVATE
  ${PROJECT_SOURCE_DIR}/src/ui/win32 ${lx70_form_resources} ${lx70_generated})
target_compile_definitions(LX70Updater PRIVATE
  LX70_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  LX70_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  LX70_VERSION_PATCH=${PROJECT_VERSION_PATCH})
target_link_libraries(LX70Updater PRIVATE lx70_app lx70_ui_win32 shell32 lx70_warnings)
set_target_properties(LX70Updater PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# lx70-wine-registry.exe: the simulated stick's helper for Wine's registry
# (a console program run by lx70-stick-sim --wine-prefix).
add_executable(lx70-wine-registry ${PROJECT_SOURCE_DIR}/tools/wine/wine_registry_helper.cpp
                                  ${PROJECT_SOURCE_DIR}/src/platform/win32/wide_text.cpp)
target_include_directories(lx70-wine-registry PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(lx70-wine-registry PRIVATE lx70_warnings)
set_target_properties(lx70-wine-registry PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Signatures and the installer.
include(${CMAKE_CURRENT_LIST_DIR}/win32_installer.cmake)
