norvex_add_test(tst_itemfactory SOURCES tst_itemfactory.cpp recordingitem.h
  LIBS norvex_configview norvex_app norvex_testsupport)
