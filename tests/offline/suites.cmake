brix_add_suite(tst_offline_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_offline_store.cpp)
brix_add_suite(tst_json_scan SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_json_scan.cpp)
brix_add_suite(tst_offline_catalog_index SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_offline_catalog_index.cpp)

# The crash test kills a child that keeps saving the quotation queue.
add_executable(offline_queue_writer ${CMAKE_CURRENT_LIST_DIR}/offline_queue_writer.cpp)
target_link_libraries(offline_queue_writer PRIVATE app)
brix_add_suite(tst_offline_crash SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_offline_crash.cpp)
target_compile_definitions(tst_offline_crash PRIVATE BRIX_QUEUE_WRITER="$<TARGET_FILE:offline_queue_writer>")
add_dependencies(tst_offline_crash offline_queue_writer)
