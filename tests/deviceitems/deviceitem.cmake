norvex_add_test(tst_deviceitem SOURCES tst_deviceitem.cpp deviceworker.h ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_deviceitems norvex_testsupport)
norvex_add_test(tst_terminalline SOURCES tst_terminalline.cpp deviceworker.h ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_deviceitems norvex_viewers norvex_testsupport)
