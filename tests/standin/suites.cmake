brix_add_suite(tst_standin SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_standin.cpp)
# The demo world that scripts/run-demo serves.
brix_add_suite(tst_demo_world SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_demo_world.cpp LIBS standin_demo)
