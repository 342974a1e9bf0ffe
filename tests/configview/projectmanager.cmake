norvex_add_test(tst_projectmanager SOURCES tst_projectmanager.cpp recordingitem.h
  LIBS norvex_configview norvex_testsupport)
