# source_coroutine_rules: refuses the coroutine shapes that QCoro 0.8 and GCC 12 get wrong
# (check_coroutines.py), in every tree that holds coroutines; its own cases run first.
if(WIN32)
  return()
endif()

add_test(NAME source_coroutine_rules_cases COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_coroutines.py --self-test)
add_test(NAME source_coroutine_rules
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_coroutines.py
    ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools ${CMAKE_SOURCE_DIR}/bench ${CMAKE_SOURCE_DIR}/tests)
