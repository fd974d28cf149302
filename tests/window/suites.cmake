# window_<flow>: the real-window flows. Each starts the sanitizer build of the host (next to its
# data folder) under an Xvfb, D-Bus session, accessibility bus and keyring of its own, against the
# stand-in's demo world on a free port, and drives it with real X input (run_flow.py). Displays
# and ports are chosen free, so the flows run side by side under ctest --parallel.
if(WIN32)
  return()
endif()

set(BRIX_WINDOW_FLOWS
  sign_in settings products scan_focus new_customer cash_receipt activity
  quotation editor_keys sheet_messages offline other_session route_visit supervisor tree_reading
  announcements)

foreach(flow ${BRIX_WINDOW_FLOWS})
  add_test(NAME window_${flow}
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/run_flow.py ${flow}
      --app $<TARGET_FILE:brixalon_ventas_app> --standin $<TARGET_FILE:brixalon-standin>
      --artifacts ${CMAKE_BINARY_DIR}/window --source ${CMAKE_SOURCE_DIR})
  # The other suites' offscreen platform must not reach the real window.
  set_tests_properties(window_${flow} PROPERTIES TIMEOUT 900 ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=unset:")
endforeach()
# Run alone: a second accessibility client reading the whole tree every 0.1 s keeps the machine
# busy, and the reader flows time a scan's keys, which a starved display server stamps apart.
set_tests_properties(window_tree_reading window_products window_scan_focus PROPERTIES RUN_SERIAL TRUE)
