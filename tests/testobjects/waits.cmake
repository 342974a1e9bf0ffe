norvex_add_test(tst_testwaits SOURCES tst_testwaits.cpp dueevents.h ${CMAKE_SOURCE_DIR}/tests/viewers/viewerproject.h
  LIBS norvex_testobjects norvex_configview norvex_app norvex_core norvex_testsupport)
