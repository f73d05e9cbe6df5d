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
  # TQ_DATA_DIR keeps a test that sets no data folder of its own out of the user's real one;
  # TEST_TMPDIR keeps two build trees tested at once from sharing the tests' temporary folders.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp)
  set(executor /usr/bin/env QT_QPA_PLATFORM=offscreen TQ_BUILD_DIR=${CMAKE_BINARY_DIR}
      TQ_DATA_DIR=${CMAKE_BINARY_DIR}/test-data TEST_TMPDIR=${CMAKE_BINARY_DIR}/test-tmp ${T_ENVIRONMENT})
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

# The targets a module folder defines, with those of the module folders below it.
function(tq_folder_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    tq_folder_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Everything a target links, directly or through others.
function(tq_link_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(libs ${t} LINK_LIBRARIES)
    get_target_property(ilibs ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS libs ilibs)
      if(l AND NOT l MATCHES "NOTFOUND|^\\$<|^-")
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The interface layer (ui/*) reaches the host (src and src/*) only through the host channel: the
# configure step fails when a ui/* target links a target defined under src/. Test drivers may drive
# the host from outside.
function(tq_check_interface_links)
  set(host_targets "")
  set(ui_targets "")
  foreach(module IN LISTS TQ_MODULES)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${module}/CMakeLists.txt)
      continue()
    endif()
    tq_folder_targets(${CMAKE_SOURCE_DIR}/${module} targets)
    if(module MATCHES "^src(/|$)")
      list(APPEND host_targets ${targets})
    elseif(module MATCHES "^ui/")
      list(APPEND ui_targets ${targets})
    endif()
  endforeach()
  foreach(t IN LISTS ui_targets)
    if(t MATCHES "_tests$")
      continue()
    endif()
    tq_link_closure(${t} closure)
    foreach(h IN LISTS host_targets)
      if(h IN_LIST closure)
        message(FATAL_ERROR "${t} links the host target ${h}; the interface reaches the host only through the host channel")
      endif()
    endforeach()
  endforeach()
endfunction()
