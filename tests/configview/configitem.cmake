norvex_add_test(tst_configitem SOURCES tst_configitem.cpp recordingitem.h
  LIBS norvex_configview norvex_app norvex_testsupport)
