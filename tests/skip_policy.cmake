# Read by ctest, not by CMake: the directories with GoogleTest programs name it in their
# TEST_INCLUDE_FILES before any test, so that it sees every test's properties as they are set.
#
# A test skips by its exit status alone, 77, which the test main (test_main.cpp) returns when
# every test it ran was skipped as tests/allowed_skips.txt allows. GoogleTest's discovery
# (gtest_discover_tests) would also have ctest count a test as skipped whenever its output holds
# "[  SKIPPED ]" (SKIP_REGULAR_EXPRESSION), whatever its exit status: a run that failed after a
# test skipped, in a suite's TearDownTestSuite say, would count as a skip, and ctest would pass.
# ctest adds each regular expression given to those a test has and cannot take one back, so
# set_tests_properties itself puts SKIP_RETURN_CODE 77 in place of a SKIP_REGULAR_EXPRESSION,
# before ctest sees it.
if(COMMAND _set_tests_properties)
  return()  # read already, for another directory
endif()
# A quoted name is a string, never a variable's name, in the function defined under this policy.
cmake_policy(PUSH)
cmake_policy(SET CMP0054 NEW)

# As ctest's own set_tests_properties, which CMake keeps as _set_tests_properties once this one
# is defined: the tests' names, PROPERTIES, then pairs of a property and its value, each passed
# on whole.
function(set_tests_properties)
  set(call "_set_tests_properties(")
  set(i 0)
  while(i LESS ARGC)
    set(argument "${ARGV${i}}")
    string(APPEND call " [==[${argument}]==]")
    math(EXPR i "${i} + 1")
    if(argument STREQUAL "PROPERTIES")
      break()
    endif()
  endwhile()
  while(i LESS ARGC)
    set(property "${ARGV${i}}")
    math(EXPR i "${i} + 1")
    set(value "${ARGV${i}}")
    math(EXPR i "${i} + 1")
    if(property STREQUAL "SKIP_REGULAR_EXPRESSION")
      set(property SKIP_RETURN_CODE)
      set(value 77)
    endif()
    string(APPEND call " [==[${property}]==] [==[${value}]==]")
  endwhile()
  cmake_language(EVAL CODE "${call})")
endfunction()
cmake_policy(POP)
