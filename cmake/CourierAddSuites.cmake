# Run by CTest (through a test binary's include file, see courier_test):
# registers one test per GoogleTest suite of the binary. The suite list is
# kept beside the binary and made again when the binary is newer.
set(_exe "${COURIER_TEST_EXECUTABLE}")
if(NOT EXISTS "${_exe}")
  # Not built (a phase that builds only some binaries): a test that fails
  # when run, so a missing binary never passes unnoticed.
  add_test("${COURIER_TEST_TARGET}_NOT_BUILT" "${COURIER_TEST_TARGET}_NOT_BUILT")
  return()
endif()

set(_list "${_exe}.suites")
if(NOT EXISTS "${_list}" OR "${_exe}" IS_NEWER_THAN "${_list}")
  execute_process(COMMAND "${_exe}" --gtest_list_tests
    WORKING_DIRECTORY "${COURIER_TEST_SOURCE_DIR}"
    OUTPUT_VARIABLE _listing ERROR_VARIABLE _errors RESULT_VARIABLE _status TIMEOUT 120)
  if(NOT _status EQUAL 0)
    message(WARNING "${_exe} --gtest_list_tests failed (${_status}): ${_errors}")
    add_test("${COURIER_TEST_TARGET}_NOT_LISTED" "${_exe}" --gtest_list_tests)
    set_tests_properties("${COURIER_TEST_TARGET}_NOT_LISTED" PROPERTIES WILL_FAIL TRUE)
    return()
  endif()
  # Suite lines start in the first column and end with "." (a typed or
  # parameterised suite adds "  # TypeParam = ..."); case lines are indented.
  string(REPLACE ";" "," _listing "${_listing}")
  string(REPLACE "\n" ";" _lines "${_listing}")
  set(_suites "")
  set(_suite "")
  set(_cases 0)
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      if(_suite)
        list(APPEND _suites "${_suite}=${_cases}")
      endif()
      set(_suite "${CMAKE_MATCH_1}")
      set(_cases 0)
    elseif(_suite AND _line MATCHES "^  [^ ]")
      math(EXPR _cases "${_cases} + 1")
    endif()
  endforeach()
  if(_suite)
    list(APPEND _suites "${_suite}=${_cases}")
  endif()
  file(WRITE "${_list}" "${_suites}")
endif()

file(READ "${_list}" _suites)
foreach(_entry IN LISTS _suites)
  string(REGEX REPLACE "=[0-9]+$" "" _suite "${_entry}")
  string(REGEX REPLACE "^.*=" "" _cases "${_entry}")
  # Each case keeps its own allowance; the cases after the first add a
  # quarter of it each (most finish in well under a second).
  math(EXPR _timeout "${COURIER_TEST_CASE_TIMEOUT} + (${_cases} - 1) * ${COURIER_TEST_CASE_TIMEOUT} / 4")
  set(_name "${COURIER_TEST_TARGET}.${_suite}")
  add_test("${_name}" "${_exe}" "--gtest_filter=${_suite}.*")
  set_tests_properties("${_name}" PROPERTIES
    LABELS "${COURIER_TEST_LABELS}"
    TIMEOUT ${_timeout}
    WORKING_DIRECTORY "${COURIER_TEST_SOURCE_DIR}"
    FIXTURES_REQUIRED courier_peers
    ENVIRONMENT "COURIER_SOURCE_DIR=${COURIER_TEST_SOURCE_DIR};COURIER_ARTIFACT_DIR=${COURIER_TEST_ARTIFACT_DIR}")
endforeach()
