# Shared helpers for the component CMakeLists files.

set(COURIER_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")

# Adds each listed subdirectory that has a CMakeLists.txt.
function(courier_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# courier_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library whose headers are included from the repository root
# ("platform/base/value.h").
function(courier_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()  # a folder still being started
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  if(ARG_PUBLIC_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS})
  endif()
  if(ARG_PRIVATE_LIBS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_LIBS})
  endif()
endfunction()

# courier_test(NAME SOURCES ... LIBS ... [LABEL name] [TIMEOUT seconds]
#              [SINGLE_THREADED] [ISOLATED])
# One GoogleTest executable. CTest runs each of its test suites as one
# process (see cmake/CourierAddSuites.cmake), so peers a suite shares (a
# static or a GoogleTest environment) start once per suite, not per case;
# ISOLATED runs every case in a process of its own instead, for binaries
# whose cases cannot share one. TIMEOUT is per case (the default 120 s,
# twice that under ThreadSanitizer).
# Every binary runs under ThreadSanitizer (CTest label "tsan") unless it
# says SINGLE_THREADED: neither its tests nor the code under them start a
# thread.
function(courier_test name)
  cmake_parse_arguments(ARG "SINGLE_THREADED;ISOLATED" "TIMEOUT;LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # A time-out guards against a hang, not a slow run: under ThreadSanitizer
  # on two busy cores a case runs twenty times and more slower than here.
  if(COURIER_SANITIZE STREQUAL "thread")
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 2")
  endif()
  # Every test program runs in a home folder of its own (tests/support).
  add_executable(${name} ${ARG_SOURCES} "${PROJECT_SOURCE_DIR}/tests/support/isolated_home.cpp")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  # Web views lay pages out in the page process, built before any test runs.
  if(TARGET courier_web_page_process)
    add_dependencies(${name} courier_web_page_process)
  endif()

  set(labels ${ARG_LABEL})
  set_property(GLOBAL APPEND PROPERTY COURIER_TEST_TARGETS ${name})
  if(NOT ARG_SINGLE_THREADED)
    list(APPEND labels tsan)
    set_property(GLOBAL APPEND PROPERTY COURIER_TSAN_TEST_TARGETS ${name})
  endif()

  if(ARG_ISOLATED)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT} FIXTURES_REQUIRED courier_peers
                 ENVIRONMENT "COURIER_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                 # a second variable goes in its own property: a list here would be split
                 ENVIRONMENT_MODIFICATION "COURIER_ARTIFACT_DIR=set:${PROJECT_BINARY_DIR}/artifacts")
    return()
  endif()
  # The suites are known only once the binary is built: CTest lists them
  # when it starts (the list is kept until the binary changes).
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT "\
set(COURIER_TEST_TARGET \"${name}\")
set(COURIER_TEST_EXECUTABLE \"$<TARGET_FILE:${name}>\")
set(COURIER_TEST_LABELS \"${labels}\")
set(COURIER_TEST_CASE_TIMEOUT ${ARG_TIMEOUT})
set(COURIER_TEST_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
set(COURIER_TEST_ARTIFACT_DIR \"${PROJECT_BINARY_DIR}/artifacts\")
include(\"${COURIER_CMAKE_DIR}/CourierAddSuites.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# Build targets for the test phases, made once every folder has been added:
# courier_tests (every test binary) and courier_tsan_tests (the binaries
# that run under ThreadSanitizer). The sanitizer phases build these only.
function(courier_add_test_aggregates)
  get_property(all GLOBAL PROPERTY COURIER_TEST_TARGETS)
  get_property(threaded GLOBAL PROPERTY COURIER_TSAN_TEST_TARGETS)
  add_custom_target(courier_tests)
  add_custom_target(courier_tsan_tests)
  if(all)
    add_dependencies(courier_tests ${all})
  endif()
  if(threaded)
    add_dependencies(courier_tsan_tests ${threaded})
  endif()
endfunction()

# courier_benchmark(NAME SOURCES ... LIBS ...)
function(courier_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()
