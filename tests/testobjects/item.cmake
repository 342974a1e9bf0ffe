norvex_add_test(tst_testitem SOURCES tst_testitem.cpp dueevents.h ${CMAKE_SOURCE_DIR}/tests/viewers/viewerproject.h
  ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_testobjects norvex_configview norvex_app norvex_core norvex_testsupport)
