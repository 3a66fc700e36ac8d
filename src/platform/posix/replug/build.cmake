# ResetUSB.dll for Linux: the re-plug library that the updater carries as
# embedded file 173 and loads from its work folder. It is an ELF shared
# object under the Windows name, so the work folder holds the name the
# updater asks for. Included by src/firmware/build.cmake before the resource
# packing, which embeds it unless LX70_RESET_USB_DLL names another file.
if(NOT LX70_CORE_ONLY AND LX70_PLATFORM STREQUAL "posix")
  add_library(lx70_replug SHARED ${CMAKE_CURRENT_LIST_DIR}/replug_linux.cpp)
  set_target_properties(lx70_replug PROPERTIES
    OUTPUT_NAME ResetUSB
    PREFIX ""
    SUFFIX ".dll"
    CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/replug)
  target_link_libraries(lx70_replug PRIVATE lx70_warnings)
  if(NOT LX70_RESET_USB_DLL)
    # A normal variable in front of the firmware layer's cache entry.
    set(LX70_RESET_USB_DLL $<TARGET_FILE:lx70_replug>)
  endif()
endif()
