# Read by ctest, not by CMake: the directories with GoogleTest programs name it in their
# TEST_INCLUDE_FILES before any test, so that it sees every test's properties as they are set.
#
# GoogleTest's discovery (gtest_discover_tests) makes ctest count a test as skipped whenever its
# output holds "[  SKIPPED ]" (SKIP_REGULAR_EXPRESSION), whatever its exit status: a test that
# failed after printing that text would count as a skip, and ctest would pass. Here a test skips
# by its exit status alone, 77, which the test main (skip_policy.cpp) returns when every test it
# ran was skipped. ctest adds each regular expression given to those a test has and cannot take
# one back, so set_tests_properties itself puts SKIP_RETURN_CODE 77 in place of a
# SKIP_REGULAR_EXPRESSION, before ctest sees it.
#
# Discovery also marks a disabled test (DISABLED_) DISABLED, which ctest leaves out of the run,
# and the run passes. Under CI (CI=true) that mark is dropped: ctest starts the test, and its
# main, which never runs a disabled test there, fails it unless tests/allowed_skips.txt allows
# it, and then counts it as skipped.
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
  set(properties 0)
  while(i LESS ARGC)
    set(property "${ARGV${i}}")
    math(EXPR i "${i} + 1")
    set(value "${ARGV${i}}")
    math(EXPR i "${i} + 1")
    if(property STREQUAL "SKIP_REGULAR_EXPRESSION")
      set(property SKIP_RETURN_CODE)
      set(value 77)
    elseif(property STREQUAL "DISABLED" AND "$ENV{CI}" STREQUAL "true")
      continue()
    endif()
    string(APPEND call " [==[${property}]==] [==[${value}]==]")
    math(EXPR properties "${properties} + 1")
  endwhile()
  if(properties GREATER 0)
    cmake_language(EVAL CODE "${call})")
  endif()
endfunction()
cmake_policy(POP)
