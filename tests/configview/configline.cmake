norvex_add_test(tst_configline SOURCES tst_configline.cpp ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_configview norvex_app norvex_testsupport)
