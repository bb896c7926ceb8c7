# Helpers shared by the folders of the build.

# lr_test(<name> SOURCES <files...> [LIBS <targets...>])
# One GoogleTest executable for one area; its tests are registered with ctest.
function(lr_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # A test with windows drives them through the input functions (ui/input.h).
  if(TARGET lruitest AND ("lrui" IN_LIST T_LIBS OR "lrole" IN_LIST T_LIBS OR "lrcore" IN_LIST T_LIBS))
    target_link_libraries(${name} PRIVATE lruitest)
  endif()
  target_compile_definitions(${name} PRIVATE
    LR_SOURCE_DIR="${CMAKE_SOURCE_DIR}" LR_LIB_DIR="${LR_LIB_DIR}" LR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LR_TEST_LIB_DIR=${LR_LIB_DIR}")
endfunction()

# lr_bench(<name> SOURCES <files...> [LIBS <targets...>])
# A Google Benchmark executable; built with everything, never run by ctest.
function(lr_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE LR_SOURCE_DIR="${CMAKE_SOURCE_DIR}" LR_LIB_DIR="${LR_LIB_DIR}")
endfunction()

# A component library exports its four entry points only
# (cmake/component_exports.map says why).
function(lr_component_exports target)
  set(map ${CMAKE_SOURCE_DIR}/cmake/component_exports.map)
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
