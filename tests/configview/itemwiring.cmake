norvex_add_test(tst_itemwiring SOURCES tst_itemwiring.cpp recordingitem.h
  LIBS norvex_configview norvex_app norvex_devices norvex_testsupport)
