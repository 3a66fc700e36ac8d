# The Linux front end: lx70-updater (the terminal form, --auto, the service
# commands and the demo), put beside lx70-stick-sim in ${CMAKE_BINARY_DIR}/bin
# so that the demo finds the simulated stick next to itself.
if(NOT LX70_CORE_ONLY AND LX70_PLATFORM STREQUAL "posix")
  find_package(CLI11 CONFIG REQUIRED)
  file(GLOB lx70_updater_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/cli/*.cpp)
  add_executable(lx70-updater ${lx70_updater_sources})
  target_link_libraries(lx70-updater PRIVATE lx70_app lx70_ui_tui lx70_embedded CLI11::CLI11
                                             lx70_warnings)
  target_compile_definitions(lx70-updater PRIVATE LX70_VERSION="${PROJECT_VERSION}")
  set_target_properties(lx70-updater PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if(TARGET lx70-stick-sim)
    add_dependencies(lx70-updater lx70-stick-sim)
  endif()
endif()
