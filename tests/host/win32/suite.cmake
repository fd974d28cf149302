# tst_host_win32: the host's Win32 unit cross-compiled with mingw-w64 and run under Wine. Without
# those tools the programs are not built and the test fails, saying what to install.
if(WIN32)
  return()
endif()

get_property(host_rc GLOBAL PROPERTY BRIX_HOST_RESOURCE_SCRIPT)
get_property(unit_dir GLOBAL PROPERTY BRIX_HOST_WIN32_DIR)
set(src ${CMAKE_CURRENT_LIST_DIR})
set(out ${CMAKE_CURRENT_BINARY_DIR}/host_win32)

find_program(BRIX_MINGW_CXX x86_64-w64-mingw32-g++)
find_program(BRIX_MINGW_WINDRES x86_64-w64-mingw32-windres)

if(BRIX_MINGW_CXX AND BRIX_MINGW_WINDRES)
  set(cxx ${CMAKE_CXX_COMPILER_LAUNCHER} ${BRIX_MINGW_CXX})
  set(flags -std=c++20 -municode -O1 -Wall -Wextra -Werror -I${unit_dir} -I${src} -I${CMAKE_SOURCE_DIR}/src/app)
  set(link_flags -municode -static -static-libgcc -static-libstdc++)
  set(system_libs -ldwmapi -lole32 -lshell32 -ladvapi32 -luser32)
  set(unit_headers ${unit_dir}/host_win32.h ${src}/checks.h)

  add_custom_command(OUTPUT ${out}/host.res
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${BRIX_MINGW_WINDRES} -O coff ${host_rc} -o ${out}/host.res
    DEPENDS ${host_rc} ${unit_dir}/host.ico ${unit_dir}/host.manifest VERBATIM)
  # The application's own version-resource reader is checked against the program's resources.
  set(version_reader ${CMAKE_SOURCE_DIR}/src/app/services/update/version_resource_win)
  foreach(unit host_win32 version_resource_win test_host_win32 probe_window)
    if(unit STREQUAL "host_win32")
      set(unit_src ${unit_dir}/host_win32.cpp)
    elseif(unit STREQUAL "version_resource_win")
      set(unit_src ${version_reader}.cpp)
    else()
      set(unit_src ${src}/${unit}.cpp)
    endif()
    add_custom_command(OUTPUT ${out}/${unit}.o
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND ${cxx} ${flags} -c ${unit_src} -o ${out}/${unit}.o
      DEPENDS ${unit_src} ${unit_headers} ${version_reader}.h VERBATIM)
  endforeach()
  add_custom_command(OUTPUT ${out}/test_host_win32.exe
    COMMAND ${BRIX_MINGW_CXX} ${link_flags} ${out}/test_host_win32.o ${out}/host_win32.o ${out}/version_resource_win.o
            ${out}/host.res -o ${out}/test_host_win32.exe ${system_libs} -lversion
    DEPENDS ${out}/test_host_win32.o ${out}/host_win32.o ${out}/version_resource_win.o ${out}/host.res VERBATIM)
  add_custom_command(OUTPUT ${out}/probe_window.exe
    COMMAND ${BRIX_MINGW_CXX} ${link_flags} -mwindows ${out}/probe_window.o ${out}/host_win32.o ${out}/host.res
            -o ${out}/probe_window.exe ${system_libs}
    DEPENDS ${out}/probe_window.o ${out}/host_win32.o ${out}/host.res VERBATIM)
  add_custom_command(OUTPUT ${out}/fixtures/fixture_dep.dll ${out}/fixtures/libfixture_dep.a
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/fixtures
    COMMAND ${cxx} -shared -static-libgcc ${src}/fixture_dep.cpp -o ${out}/fixtures/fixture_dep.dll
            -Wl,--out-implib,${out}/fixtures/libfixture_dep.a
    DEPENDS ${src}/fixture_dep.cpp VERBATIM)
  add_custom_command(OUTPUT ${out}/fixtures/fixture_app.dll
    COMMAND ${cxx} -shared -static-libgcc ${src}/fixture_app.cpp -o ${out}/fixtures/fixture_app.dll
            -L${out}/fixtures -lfixture_dep
    DEPENDS ${src}/fixture_app.cpp ${out}/fixtures/libfixture_dep.a VERBATIM)
  add_custom_target(tst_host_win32_programs ALL DEPENDS
    ${out}/test_host_win32.exe ${out}/probe_window.exe ${out}/fixtures/fixture_app.dll ${out}/fixtures/fixture_dep.dll)
endif()

add_test(NAME tst_host_win32 COMMAND bash ${src}/run_checks.sh ${out} ${CMAKE_BINARY_DIR}/wineprefix)
set_tests_properties(tst_host_win32 PROPERTIES TIMEOUT 600)
