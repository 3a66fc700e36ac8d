# The simulated stick: the device model with its in-memory and pty hosts
# (lx70sim, for tests, the demo and benchmarks) and lx70-stick-sim, the
# stick on pseudo-terminals. Posix only, and not part of the core build.
if(NOT LX70_CORE_ONLY AND LX70_PLATFORM STREQUAL "posix")
  # The posix helpers of the simulated stick and of the tests (pseudo-
  # terminals, a sysfs-shaped device tree, a child driven by lines): OS code
  # beside the platform layer, in a library of its own the product never links.
  file(GLOB lx70_sim_support_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/platform/posix/sim_support/*.cpp)
  add_library(lx70_sim_support STATIC ${lx70_sim_support_sources})
  target_include_directories(lx70_sim_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(lx70_sim_support PRIVATE lx70_warnings)

  file(GLOB lx70sim_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sim/*.cpp)
  add_library(lx70sim STATIC ${lx70sim_sources})
  target_include_directories(lx70sim PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(lx70sim PUBLIC lx70_link lx70_platform lx70fakes lx70_sim_support PRIVATE lx70_warnings)

  file(GLOB lx70_stick_sim_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sim/tool/*.cpp)
  if(lx70_stick_sim_sources)
    find_package(CLI11 CONFIG REQUIRED)
    add_executable(lx70-stick-sim ${lx70_stick_sim_sources})
    # The updater's own image set, the default the flash is judged against.
    target_link_libraries(lx70-stick-sim PRIVATE lx70sim lx70_embedded CLI11::CLI11 lx70_warnings)
    set_target_properties(lx70-stick-sim PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endif()
endif()

# The sim tests run lx70-stick-sim; the test program is made after this file
# is read, so the dependency is added once the whole tree is known.
function(lx70_sim_test_depends)
  if(TARGET lx70_sim_tests AND TARGET lx70-stick-sim)
    add_dependencies(lx70_sim_tests lx70-stick-sim)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL lx70_sim_test_depends)
