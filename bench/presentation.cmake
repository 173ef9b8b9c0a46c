# Times single polls of the presentation monitors on the real GTK platform, for presentation_bench.py.
if(TARGET quorvia_gtk)
  add_executable(presentation_probe ${CMAKE_CURRENT_LIST_DIR}/presentation_probe.cpp)
  target_link_libraries(presentation_probe PRIVATE quorvia_gtk)
  # Beside the other probes whichever directory includes this file.
  set_target_properties(presentation_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
