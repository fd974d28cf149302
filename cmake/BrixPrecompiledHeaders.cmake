# Precompiled headers: Qt, QCoro and nlohmann::json are parsed once per target instead of once
# per source file.
option(BRIX_PCH "Precompile the heavy third-party headers" ON)

set(BRIX_PCH_CORE
  <QByteArray> <QDateTime> <QDir> <QFile> <QList> <QObject> <QPointer> <QString> <QStringList>
  <QTimer> <QUrl>
  <QCoroTask>
  <nlohmann/json.hpp>
  <functional> <map> <memory> <optional> <string> <vector>)
set(BRIX_PCH_WIDGETS
  <QApplication> <QHBoxLayout> <QLabel> <QPainter> <QPushButton> <QToolButton> <QVBoxLayout>
  <QWidget>)
set(BRIX_PCH_TEST <QSignalSpy> <QTest>)

# brix_precompile(target [WIDGETS] [TEST]): the core set, plus the widget and test headers.
function(brix_precompile target)
  if(NOT BRIX_PCH)
    return()
  endif()
  cmake_parse_arguments(P "WIDGETS;TEST" "" "" ${ARGN})
  set(headers ${BRIX_PCH_CORE})
  if(P_WIDGETS)
    list(APPEND headers ${BRIX_PCH_WIDGETS})
  endif()
  if(P_TEST)
    list(APPEND headers ${BRIX_PCH_TEST})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# brix_reuse_precompiled(target from): `target` uses the headers precompiled for `from`.
function(brix_reuse_precompiled target from)
  if(BRIX_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()

# ccache caches objects built with a precompiled header only with these sloppiness settings.
if(BRIX_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(CMAKE_CXX_COMPILER_LAUNCHER
    ${CMAKE_COMMAND} -E env "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
    ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
