# The Windows program, cross-built with mingw-w64 by the windows-mingw preset (scripts/test builds
# and installs it first and names its build folder in BRIX_WINDOWS_BUILD_DIR), run under Wine:
# - windows_platform_checks: the application's Windows-only sources in a QtTest program of their
#   own (tests/windows/platform).
# - windows_program: the deployed program signs in to the stand-in, searches and closes, driven by
#   real X keys.
if(WIN32 OR NOT BRIX_WINDOWS_BUILD_DIR)
  return()
endif()

add_test(NAME windows_platform_checks
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_windows_checks.sh ${BRIX_WINDOWS_BUILD_DIR}
    ${CMAKE_CURRENT_BINARY_DIR}/windows_platform_checks)
add_test(NAME windows_program
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/run_windows_program.py --dist ${BRIX_WINDOWS_BUILD_DIR}/dist
    --standin $<TARGET_FILE:brixalon-standin> --artifacts ${CMAKE_BINARY_DIR}/windows)
set_tests_properties(windows_platform_checks windows_program PROPERTIES
  TIMEOUT 900 ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=unset:")
