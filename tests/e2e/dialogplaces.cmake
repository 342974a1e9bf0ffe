# Runs on an X server of its own under openbox (Xvfb, openbox, xdotool,
# x11-utils); skipped without them.
norvex_add_test(tst_dialogplaces SOURCES tst_dialogplaces.cpp
  LIBS norvex_zema norvex_dlt norvex_testobjects norvex_translator norvex_script norvex_viewers norvex_regex norvex_deviceitems norvex_app norvex_configview norvex_testsupport
  TIMEOUT 180)
add_dependencies(tst_dialogplaces images)
