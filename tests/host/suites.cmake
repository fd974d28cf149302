brix_add_suite(tst_host SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_host.cpp LIBS host_core)
target_compile_definitions(tst_host PRIVATE
  BRIX_DATA_DIR="${BRIX_OUT_DIR}/data"
  BRIX_HOST_EXE="$<TARGET_FILE:brixalon_ventas_app>")
add_dependencies(tst_host brixalon_ventas_app)
