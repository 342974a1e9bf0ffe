norvex_add_test(tst_itemwiring SOURCES tst_itemwiring.cpp ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_configview norvex_app norvex_devices norvex_testsupport)
