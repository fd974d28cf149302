# Cross build for 64-bit Windows with Debian's mingw-w64 compilers, posix thread model (the win32
# model has no std::thread). Libraries come from the mingw sysroot and the Windows SDK that
# scripts/windows-sdk makes (BRIX_WINDOWS_SDK, by default build/cache/windows-sdk/sdk).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT BRIX_WINDOWS_SDK)
  set(BRIX_WINDOWS_SDK "${CMAKE_CURRENT_LIST_DIR}/../build/cache/windows-sdk/sdk")
endif()
get_filename_component(BRIX_WINDOWS_SDK "${BRIX_WINDOWS_SDK}" ABSOLUTE)
# Checks that compile a test project see the same SDK.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRIX_WINDOWS_SDK)

set(BRIX_MINGW_SYSROOT /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH ${BRIX_MINGW_SYSROOT} ${BRIX_WINDOWS_SDK})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_PREFIX_PATH ${BRIX_WINDOWS_SDK})

# Qt's cross packages run the host's own Qt tools (Debian's qt6-base-dev-tools, the same 6.4.2).
if(NOT QT_HOST_PATH)
  set(QT_HOST_PATH /usr)
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
