norvex_add_test(tst_itemfactory SOURCES tst_itemfactory.cpp ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_configview norvex_app norvex_testsupport)
