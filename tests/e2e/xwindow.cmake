# Runs on an X server of its own (Xvfb, xcb platform); skipped without Xvfb.
norvex_add_test(tst_xwindow SOURCES tst_xwindow.cpp
  LIBS norvex_testobjects norvex_viewers norvex_regex norvex_deviceitems norvex_app norvex_configview
    norvex_testsupport)
add_dependencies(tst_xwindow images)
