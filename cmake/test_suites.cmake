# cmake -D binary=<test executable> -D name=<target> -D out=<file> -D timeout=<s> -P test_suites.cmake
# Runs after a test executable links: lists its suites and writes one CTest
# entry per suite (<target>:<suite>), each running the suite's tests in a
# single process. One process per test cost more in start-up than many tests
# take to run; a failing row is still named by gtest's own output.
execute_process(COMMAND "${binary}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${binary} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(count 0)
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end in '.', maybe followed by
  # "  # TypeParam = ..."; test lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      continue()
    endif()
    string(APPEND script
      "add_test([==[${name}:${suite}]==] [==[${binary}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}:${suite}]==] PROPERTIES TIMEOUT ${timeout})\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${binary} lists no test suite")
endif()

# Only rewrite on change, so CTest's file is not touched by a relink alone.
set(old "")
if(EXISTS "${out}")
  file(READ "${out}" old)
endif()
if(NOT old STREQUAL script)
  file(WRITE "${out}" "${script}")
endif()
