# The toolkits of the user interface.
#
# --auto (ui/auto) is plain C++ and part of the core, so it also builds for
# Windows. The terminal form (ui/tui) needs ncursesw and is built only for
# the Linux front end.
file(GLOB lx70_ui_auto_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/auto/*.cpp)
target_sources(lx70_ui PRIVATE ${lx70_ui_auto_sources})

if(NOT LX70_CORE_ONLY AND LX70_PLATFORM STREQUAL "posix")
  set(CURSES_NEED_WIDE TRUE)
  set(CURSES_NEED_NCURSES TRUE)
  find_package(Curses REQUIRED)
  file(GLOB lx70_ui_tui_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tui/*.cpp)
  add_library(lx70_ui_tui STATIC ${lx70_ui_tui_sources})
  target_include_directories(lx70_ui_tui PRIVATE ${CURSES_INCLUDE_DIRS})
  target_link_libraries(lx70_ui_tui PUBLIC lx70_ui ${CURSES_LIBRARIES} PRIVATE lx70_warnings)
endif()
