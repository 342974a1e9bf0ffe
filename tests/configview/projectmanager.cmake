norvex_add_test(tst_projectmanager SOURCES tst_projectmanager.cpp ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_configview norvex_testsupport)
