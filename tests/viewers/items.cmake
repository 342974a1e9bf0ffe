norvex_add_test(tst_vieweritems SOURCES tst_vieweritems.cpp viewerproject.h ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_viewers norvex_regex norvex_configview norvex_core norvex_testsupport)
