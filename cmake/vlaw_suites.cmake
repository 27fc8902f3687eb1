# Read by CTest when it starts (a test include file, see vlaw_tests): lists
# the test binary's tests and adds one CTest test per GoogleTest suite, run as
# one process with --gtest_filter=<suite>.*. A process per suite rather than
# per test: starting a sanitizer binary costs a good part of a second, more
# than most of the tests themselves.
#   exe    the test binary
#   label  the CTest label of its tests (the binary's library)
#   dir    the folder the tests run in
#   data   the test data folder (VLAW_TEST_DATA)
#   only   when set, a pattern: only the suites it matches are added
if(NOT EXISTS "${exe}")
  add_test("${label}.NOT_BUILT" "${exe}")
  return()
endif()
execute_process(COMMAND "${exe}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  add_test("${label}.LISTING_FAILED" "${exe}" --gtest_list_tests)
  return()
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite line ("Suite." or "Prefix/Suite/0.  # TypeParam = ..."); the
  # tests under it are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_")
      continue()
    endif()
    if(DEFINED only AND NOT suite MATCHES "${only}")
      continue()
    endif()
    set(name "${label}.${suite}")
    add_test("${name}" "${exe}" "--gtest_filter=${suite}.*")
    set_tests_properties("${name}" PROPERTIES LABELS "${label}" WORKING_DIRECTORY "${dir}"
                         ENVIRONMENT "VLAW_TEST_DATA=${data}")
  endif()
endforeach()
