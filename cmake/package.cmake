# vok_package(<target> [DEPS <targets>...] [TEST_DEPS <targets>...] [SOURCES <files>...])
#
# One library per package folder: every *.cpp beside the CMakeLists.txt except
# *_test.cpp. Tests are the *_test.cpp files, one GoogleTest binary per package,
# each test with a timeout so a hang fails instead of stalling the run.
# The target `vesk_vfs` gets the alias `vesk::vfs`.
# A benchmark bench/<target>_bench.cpp (linking BENCH_DEPS too) and fuzz
# targets fuzz/<target>_*_fuzz.cpp (with -DVOK_FUZZ=ON, clang) join the build
# by existing.
function(vok_package target)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;BENCH_DEPS;SOURCES" ${ARGN})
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
  set(bench ${CMAKE_SOURCE_DIR}/bench/${target}_bench.cpp)
  if(EXISTS ${bench} AND TARGET benchmark::benchmark_main AND NOT VOK_FUZZ)
    add_executable(${target}_bench ${bench})
    set_target_properties(${target}_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    target_link_libraries(${target}_bench PRIVATE ${target} ${ARG_BENCH_DEPS} benchmark::benchmark_main)
  endif()
  set_property(GLOBAL APPEND PROPERTY VOK_PACKAGE_TARGETS ${target})
endfunction()

# Fuzz targets: fuzz/<target>_<name>_fuzz.cpp links the package whose target
# name is the longest prefix (so vesk_ast_lex_fuzz belongs to vesk_ast, not
# to the root package vesk).
function(vok_fuzz_targets)
  get_property(targets GLOBAL PROPERTY VOK_PACKAGE_TARGETS)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(f ${fuzzers})
    get_filename_component(name ${f} NAME_WE)
    set(owner "")
    foreach(t ${targets})
      string(LENGTH "${t}_" n)
      string(SUBSTRING "${name}" 0 ${n} head)
      string(LENGTH "${owner}" best)
      string(LENGTH "${t}" len)
      if(head STREQUAL "${t}_" AND len GREATER best)
        set(owner ${t})
      endif()
    endforeach()
    if(owner STREQUAL "")
      continue()
    endif()
    add_executable(${name} ${f})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${owner})
  endforeach()
endfunction()

# vok_tests_in_zones(<package target>): runs the package's tests again under
# TZ=UTC and TZ=Europe/Madrid, so nothing may depend on the host's zone.
function(vok_tests_in_zones target)
  if(NOT TARGET ${target}_test)
    return()
  endif()
  foreach(tz UTC Europe/Madrid)
    string(MAKE_C_IDENTIFIER ${tz} tag)
    gtest_discover_tests(${target}_test DISCOVERY_MODE PRE_TEST TEST_PREFIX "TZ_${tag}."
      PROPERTIES TIMEOUT 120 ENVIRONMENT "TZ=${tz}")
  endforeach()
endfunction()
