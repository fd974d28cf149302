# Run by `cmake --install` of a mingw-w64 build: puts beside the installed program every library
# that it, data/<app library> and the Qt plug-ins import, and the plug-ins in their folders there
# (Qt searches the program's folder for them). A cross build of Qt has no windeployqt, and
# file(GET_RUNTIME_DEPENDENCIES) cannot read PE files on Linux, so the imports are read with the
# mingw objdump.
#
# Set by the install step: brix_objdump, brix_program and brix_library (relative to the install
# folder), brix_library_dirs (where the build's libraries and the mingw runtime lie),
# brix_plugin_dir (Qt's plug-ins), brix_plugins (folder/name.dll under it), brix_system_lib_dir
# (the mingw sysroot's import libraries).

cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

foreach(plugin IN LISTS brix_plugins)
  get_filename_component(folder "${plugin}" DIRECTORY)
  file(INSTALL "${brix_plugin_dir}/${plugin}" DESTINATION "${prefix}/${folder}")
endforeach()

# Names looked up case-insensitively, as Windows does.
set(available "")
foreach(dir IN LISTS brix_library_dirs)
  file(GLOB dlls "${dir}/*.dll")
  foreach(dll IN LISTS dlls)
    get_filename_component(name "${dll}" NAME)
    string(TOLOWER "${name}" key)
    if(NOT DEFINED "found_${key}")
      set("found_${key}" "${dll}")
    endif()
  endforeach()
endforeach()

# A system library is one Windows provides: mingw-w64 links it through an import library of
# its name, or it is an API set.
function(brix_is_system_dll key result)
  string(REGEX REPLACE "\\.dll$" "" base "${key}")
  if(key MATCHES "^(api|ext)-ms-" OR EXISTS "${brix_system_lib_dir}/lib${base}.a")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(queue "${prefix}/${brix_program}" "${prefix}/${brix_library}")
foreach(plugin IN LISTS brix_plugins)
  list(APPEND queue "${prefix}/${plugin}")
endforeach()
set(copied "")
set(unresolved "")
while(queue)
  list(POP_FRONT queue file)
  execute_process(COMMAND "${brix_objdump}" -p "${file}" OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${brix_objdump} could not read ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" name "${import}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" key)
    if(key IN_LIST copied)
      continue()
    endif()
    if(DEFINED "found_${key}")
      list(APPEND copied "${key}")
      file(INSTALL "${found_${key}}" DESTINATION "${prefix}")
      get_filename_component(copied_name "${found_${key}}" NAME)
      list(APPEND queue "${prefix}/${copied_name}")
    else()
      brix_is_system_dll("${key}" system)
      if(NOT system AND NOT name IN_LIST unresolved)
        list(APPEND unresolved "${name}")
      endif()
    endif()
  endforeach()
endwhile()
if(unresolved)
  message(FATAL_ERROR "Libraries the program needs were not found: ${unresolved}")
endif()
cmake_policy(POP)
