brix_add_suite(tst_host SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_host.cpp LIBS host_core)
target_compile_definitions(tst_host PRIVATE
  BRIX_DATA_DIR="${BRIX_OUT_DIR}/data"
  BRIX_HOST_EXE="$<TARGET_FILE:brixalon_ventas_app>"
  BRIX_SILENT_APP_DATA_DIR="${CMAKE_CURRENT_BINARY_DIR}/silent_app/data")
add_dependencies(tst_host brixalon_ventas_app tst_host_silent_app)

# An application library that never paints, in a data folder of its own.
add_library(tst_host_silent_app SHARED ${CMAKE_CURRENT_LIST_DIR}/silent_app.cpp)
target_include_directories(tst_host_silent_app PRIVATE ${CMAKE_SOURCE_DIR}/src/app)
target_link_libraries(tst_host_silent_app PRIVATE Qt6::Core)
set_target_properties(tst_host_silent_app PROPERTIES
  OUTPUT_NAME "$<TARGET_FILE_BASE_NAME:app>"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/silent_app/data
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/silent_app/data)

include(${CMAKE_CURRENT_LIST_DIR}/win32/suite.cmake)
