norvex_add_test(tst_terminal SOURCES tst_terminal.cpp viewerproject.h ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_viewers norvex_configview norvex_core norvex_testsupport)
