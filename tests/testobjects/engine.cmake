norvex_add_test(tst_testengine SOURCES tst_testengine.cpp testhoststub.h dueevents.h
  LIBS norvex_testobjects norvex_configview norvex_core norvex_testsupport)
