norvex_add_test(tst_configline SOURCES tst_configline.cpp recordingitem.h
  LIBS norvex_configview norvex_app norvex_testsupport)
