norvex_add_test(tst_hookwalks SOURCES tst_hookwalks.cpp ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_configview norvex_testsupport)
