# Read by ctest (a TEST_INCLUDE_FILES script): the wine pass's cases of one Linux test
# binary, each a test of its own, listed when ctest starts so that a rebuilt binary's cases
# are the ones run. The environment names the Windows program under test.
#   wine_pass_discover(BINARY <path> FILTER <gtest filter> RESOURCE_LOCK <name or "">
#                      ENVIRONMENT <NAME=value>...)
function(wine_pass_discover)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "BINARY;FILTER;RESOURCE_LOCK" "ENVIRONMENT")
  get_filename_component(binary_name ${arg_BINARY} NAME)
  execute_process(COMMAND ${arg_BINARY} --gtest_list_tests --gtest_filter=${arg_FILTER}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
  # A binary that is missing or cannot list its cases shows as a failing test of its own,
  # not as a message lost among ctest's.
  if(NOT status EQUAL 0)
    add_test(wine:${binary_name}:listing ${arg_BINARY} --gtest_list_tests --gtest_filter=${arg_FILTER})
    return()
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(count 0)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*" "" line "${line}")
    if(line MATCHES "^([^ ].*\\.)$")
      set(suite ${CMAKE_MATCH_1})
    elseif(line MATCHES "^  (.+)$")
      set(name ${suite}${CMAKE_MATCH_1})
      add_test(wine:${name} ${arg_BINARY} --gtest_filter=${name})
      set_tests_properties(wine:${name} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}" TIMEOUT 300
        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
      if(arg_RESOURCE_LOCK)
        set_tests_properties(wine:${name} PROPERTIES RESOURCE_LOCK ${arg_RESOURCE_LOCK})
      endif()
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(count EQUAL 0)
    add_test(wine:${binary_name}:listing ${CMAKE_COMMAND} -E echo "no case matches ${arg_FILTER}")
    set_tests_properties(wine:${binary_name}:listing PROPERTIES WILL_FAIL TRUE)
  endif()
endfunction()
