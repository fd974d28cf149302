# Run by `cmake --install` on Windows: puts beside the installed program every library that it
# and data/app.dll need, and Qt's plug-ins in their folders there (found through the program's
# folder, which Qt searches for plug-ins).
#
# Set by the install step: brix_windeployqt, brix_program and brix_library (relative to the
# install folder), brix_library_dirs (where the build found its libraries).

set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# Qt's own libraries and the plug-ins the two binaries' Qt modules use (windows platform, styles,
# TLS back-ends, position sources, image formats).
execute_process(
  COMMAND "${brix_windeployqt}" --dir "${prefix}" --libdir "${prefix}" --force --no-translations
          --no-compiler-runtime --no-opengl-sw --no-system-d3d-compiler
          "${prefix}/${brix_program}" "${prefix}/${brix_library}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "windeployqt failed (${status})")
endif()

# windeployqt copies Qt's libraries only; the others (QtKeychain, QCoro when shared, and what Qt
# and its plug-ins link) come from where the build found them. System libraries stay where they are.
file(GLOB plugins "${prefix}/*/*.dll")
list(REMOVE_ITEM plugins "${prefix}/${brix_library}")
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES "${prefix}/${brix_program}"
  LIBRARIES "${prefix}/${brix_library}"
  MODULES ${plugins}
  DIRECTORIES ${brix_library_dirs}
  PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
  POST_EXCLUDE_REGEXES "[/\\\\][Ss][Yy][Ss][Tt][Ee][Mm]32[/\\\\]"
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved)
if(unresolved)
  message(FATAL_ERROR "Libraries the program needs were not found: ${unresolved}")
endif()
# Those already beside the program are left as they are (up to date).
file(INSTALL ${resolved} DESTINATION "${prefix}")
