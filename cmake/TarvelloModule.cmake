include(GoogleTest)
# Developers: read DEVELOPING.md at the top of the tree first.

# Warnings every module of ours compiles with.
function(tq_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()

# tq_add_tests(NAME <exe> SOURCES ... LIBS ... [ENVIRONMENT VAR=value ...])
# One test executable per module; ctest lists each test case of it.
function(tq_add_tests)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  tq_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # The variables travel through env(1): a list in the ENVIRONMENT property loses all but its first
  # item on its way through test discovery.
  # TQ_DATA_DIR keeps a test that sets no data folder of its own out of the user's real one.
  set(executor /usr/bin/env QT_QPA_PLATFORM=offscreen TQ_BUILD_DIR=${CMAKE_BINARY_DIR}
      TQ_DATA_DIR=${CMAKE_BINARY_DIR}/test-data ${T_ENVIRONMENT})
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${executor}")
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
endfunction()

# tq_add_benchmark(NAME <name> SOURCES ... LIBS ...): build/bin/bench_<name>, not run by ctest.
function(tq_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${B_NAME} ${B_SOURCES})
  tq_warnings(bench_${B_NAME})
  target_link_libraries(bench_${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
