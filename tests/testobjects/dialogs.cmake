norvex_add_test(tst_testdialogs SOURCES tst_testdialogs.cpp ${CMAKE_SOURCE_DIR}/tests/viewers/viewerproject.h
  LIBS norvex_testobjects norvex_deviceitems norvex_configview norvex_app norvex_core norvex_testsupport)
