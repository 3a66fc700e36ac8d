# Embedded files and the synthetic image set.
#
# Posix full builds generate the synthetic set into ${CMAKE_BINARY_DIR}/image_set
# (always: tests and the simulated stick load it through lx70_image_set_path)
# and pack the embedded set, LX70_IMAGE_SET_DIR when given, else the generated
# one, into lx70_embedded. Only front ends link lx70_embedded: 22 MB of images
# have no place in the test programs.

if(WIN32)
  # Win32Resources: LoadBitmap (user32), DeleteObject (gdi32).
  target_link_libraries(lx70_platform PUBLIC user32 gdi32)
endif()

if(NOT LX70_CORE_ONLY AND LX70_PLATFORM STREQUAL "posix")
  enable_language(ASM)
  # Our own re-plug library, embedded as ResetUSB.dll unless another is named.
  include(${PROJECT_SOURCE_DIR}/src/platform/posix/replug/build.cmake OPTIONAL)
  set(LX70_RESET_USB_DLL "" CACHE FILEPATH
      "ResetUSB.dll to embed as resource 173 (empty: an empty file, or the one in LX70_IMAGE_SET_DIR)")

  add_library(lx70_image_set_generator STATIC ${PROJECT_SOURCE_DIR}/tools/image_set_generator.cpp)
  target_include_directories(lx70_image_set_generator PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(lx70_image_set_generator PUBLIC lx70_firmware PRIVATE lx70_warnings)

  add_executable(lx70_make_image_set ${PROJECT_SOURCE_DIR}/tools/make_image_set.cpp)
  target_link_libraries(lx70_make_image_set PRIVATE lx70_image_set_generator lx70_warnings)

  set(lx70_reset_usb_args "")
  set(lx70_reset_usb_deps "")
  if(LX70_RESET_USB_DLL)
    set(lx70_reset_usb_args --reset-usb ${LX70_RESET_USB_DLL})
    set(lx70_reset_usb_deps ${LX70_RESET_USB_DLL})
  endif()

  set(LX70_IMAGE_SET_BUILT ${CMAKE_BINARY_DIR}/image_set)
  add_custom_command(
    OUTPUT ${LX70_IMAGE_SET_BUILT}/.complete
    COMMAND lx70_make_image_set generate ${LX70_IMAGE_SET_BUILT} ${lx70_reset_usb_args}
    DEPENDS lx70_make_image_set ${lx70_reset_usb_deps}
    COMMENT "Generating the synthetic image set"
    VERBATIM)
  add_custom_target(lx70_image_set DEPENDS ${LX70_IMAGE_SET_BUILT}/.complete)

  # Link this to learn where the generated set is (LX70_IMAGE_SET_DIR_BUILT)
  # and to have it generated first.
  add_library(lx70_image_set_path INTERFACE)
  target_compile_definitions(lx70_image_set_path INTERFACE LX70_IMAGE_SET_DIR_BUILT="${LX70_IMAGE_SET_BUILT}")
  add_dependencies(lx70_image_set_path lx70_image_set)

  if(LX70_IMAGE_SET_DIR)
    set(lx70_embedded_set ${LX70_IMAGE_SET_DIR})
    file(GLOB lx70_embedded_deps CONFIGURE_DEPENDS ${LX70_IMAGE_SET_DIR}/*)
  else()
    set(lx70_embedded_set ${LX70_IMAGE_SET_BUILT})
    set(lx70_embedded_deps ${LX70_IMAGE_SET_BUILT}/.complete)
  endif()
  # The pack step rewrites the .S whenever a file of the set changes, so the
  # object that .incbin's them is rebuilt too. lx70_embedded.rc is for the
  # Win32 front end's resource compiler.
  set(lx70_pack_prefix ${CMAKE_BINARY_DIR}/generated/lx70_embedded)
  add_custom_command(
    OUTPUT ${lx70_pack_prefix}.S ${lx70_pack_prefix}_table.cpp ${lx70_pack_prefix}.rc
    COMMAND lx70_make_image_set pack ${lx70_embedded_set} ${lx70_pack_prefix} ${lx70_reset_usb_args}
    DEPENDS lx70_make_image_set ${lx70_embedded_deps} ${lx70_reset_usb_deps}
    COMMENT "Packing the embedded files"
    VERBATIM)
  add_library(lx70_embedded STATIC ${lx70_pack_prefix}.S ${lx70_pack_prefix}_table.cpp ${lx70_pack_prefix}.rc)
  set_source_files_properties(${lx70_pack_prefix}.rc PROPERTIES HEADER_FILE_ONLY ON)
  target_link_libraries(lx70_embedded PUBLIC lx70_firmware)
  target_compile_options(lx70_embedded PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Werror>)

  # The firmware tests run the generator themselves and check the built set;
  # their target exists only once tests/ has been read.
  function(lx70_firmware_test_links)
    if(TARGET lx70_firmware_tests)
      target_link_libraries(lx70_firmware_tests PRIVATE lx70_image_set_generator lx70_image_set_path)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL lx70_firmware_test_links)
endif()
