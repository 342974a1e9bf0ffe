# The device layer and core link no Widgets: a worker never shows anything.
add_test(NAME tst_nowidgets COMMAND ${CMAKE_COMMAND}
  "-DLIBS=$<TARGET_FILE:norvex_devices> $<TARGET_FILE:norvex_platform> $<TARGET_FILE:norvex_core>"
  -P "${CMAKE_SOURCE_DIR}/cmake/CheckNoWidgets.cmake")
