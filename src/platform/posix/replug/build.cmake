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

# Tests and benchmarks of the whole update may use the full generated image
# set; their targets exist only once tests/ and bench/ have been read.
function(lx70_update_tests_image_set)
  foreach(target lx70_ui_tests lx70_bench_update_job)
    if(TARGET ${target} AND TARGET lx70_image_set_path)
      target_link_libraries(${target} PRIVATE lx70_image_set_path)
    endif()
  endforeach()
  # The platform tests load the library itself.
  if(TARGET lx70_platform_tests AND TARGET lx70_replug)
    target_compile_definitions(lx70_platform_tests PRIVATE LX70_REPLUG_LIBRARY="$<TARGET_FILE:lx70_replug>")
    add_dependencies(lx70_platform_tests lx70_replug)
  endif()
  # The whole-update benchmarks drive the test rig of the view (the full
  # update for its floor).
  foreach(target lx70_bench_update_job lx70_bench_full_update)
    if(TARGET ${target})
      target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    endif()
  endforeach()
endfunction()
if(NOT LX70_CORE_ONLY AND LX70_PLATFORM STREQUAL "posix")
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL lx70_update_tests_image_set)
endif()
