# The installer stand-in records the arguments it was started with next to itself.
add_executable(update_fake_installer ${CMAKE_CURRENT_LIST_DIR}/fake_installer.cpp)

file(GLOB update_suites CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tst_*.cpp)
foreach(src ${update_suites})
  get_filename_component(suite ${src} NAME_WE)
  brix_add_suite(${suite} SOURCES ${src} ${CMAKE_CURRENT_LIST_DIR}/portal_fixture.h)
  target_include_directories(${suite} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(${suite} PRIVATE BRIX_FAKE_INSTALLER="$<TARGET_FILE:update_fake_installer>")
  add_dependencies(${suite} update_fake_installer)
endforeach()
