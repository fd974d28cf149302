# windows_sources_compile: every Windows-only source of the application and the host is compiled
# with mingw-w64 against the installed Qt headers (syntax only, nothing is linked), so that a
# Windows-only compile error fails here too.
if(WIN32)
  return()
endif()

set(out ${CMAKE_CURRENT_BINARY_DIR}/windows_sources)
get_property(app_sources GLOBAL PROPERTY BRIX_APP_WINDOWS_SOURCES)
get_property(host_sources GLOBAL PROPERTY BRIX_HOST_WINDOWS_SOURCES)
get_property(host_win32_dir GLOBAL PROPERTY BRIX_HOST_WIN32_DIR)
list(FILTER app_sources INCLUDE REGEX "\\.cpp$")

# The host's Windows build also sees its Win32 unit and Qt's private font database.
add_library(brix_windows_host_flags INTERFACE)
target_include_directories(brix_windows_host_flags INTERFACE ${host_win32_dir})
target_compile_definitions(brix_windows_host_flags INTERFACE NOMINMAX)
target_link_libraries(brix_windows_host_flags INTERFACE host_core Qt6::GuiPrivate)

# One file per group: its include folders ("I <dir>"), definitions ("D <name=value>") and sources
# ("S <file>"), one a line.
foreach(group app host)
  if(group STREQUAL "app")
    set(includes "$<TARGET_PROPERTY:app,INCLUDE_DIRECTORIES>")
    set(definitions "$<TARGET_PROPERTY:app,COMPILE_DEFINITIONS>")
    set(sources ${app_sources})
  else()
    set(includes "$<TARGET_PROPERTY:brix_windows_host_flags,INTERFACE_INCLUDE_DIRECTORIES>")
    set(definitions "$<TARGET_PROPERTY:brix_windows_host_flags,INTERFACE_COMPILE_DEFINITIONS>")
    set(sources ${host_sources})
  endif()
  list(JOIN sources "\nS " source_lines)
  file(GENERATE OUTPUT ${out}/${group}.txt CONTENT
    "I $<JOIN:${includes},\nI >\nD $<JOIN:${definitions},\nD >\nS ${source_lines}\n")
endforeach()

add_test(NAME windows_sources_compile
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/compile_sources.sh ${CMAKE_SOURCE_DIR} ${out}/app.txt ${out}/host.txt)
set_tests_properties(windows_sources_compile PROPERTIES TIMEOUT 900)
