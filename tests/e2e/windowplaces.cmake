# Runs the built program on an X server of its own under openbox (Xvfb,
# openbox, xdotool, x11-utils); skipped without them.
norvex_add_test(tst_windowplaces SOURCES tst_windowplaces.cpp LIBS norvex_testsupport Qt6::Gui Qt6::Network TIMEOUT 180)
add_dependencies(tst_windowplaces norvex images)
