norvex_add_test(tst_userform SOURCES tst_userform.cpp viewerproject.h ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_viewers norvex_configview norvex_core norvex_testsupport)
