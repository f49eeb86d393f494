# vok_package(<target> [DEPS <targets>...] [TEST_DEPS <targets>...] [SOURCES <files>...])
#
# One library per package folder: every *.cpp beside the CMakeLists.txt except
# *_test.cpp. Tests are the *_test.cpp files, one GoogleTest binary per package,
# each test with a timeout so a hang fails instead of stalling the run.
# The target `vesk_vfs` gets the alias `vesk::vfs`.
function(vok_package target)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  list(APPEND srcs ${ARG_SOURCES})
  # only the first "_" separates the namespace: vesk_std_x -> vesk::std_x
  string(REGEX REPLACE "^([a-z]+)_(.*)$" "\\1::\\2" alias ${target})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  if(NOT alias STREQUAL target)
    add_library(${alias} ALIAS ${target})
  endif()
  if(tests)
    add_executable(${target}_test ${tests})
    target_link_libraries(${target}_test PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${target}_test DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)
  endif()
endfunction()
