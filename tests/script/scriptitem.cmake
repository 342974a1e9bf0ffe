norvex_add_test(tst_scriptitem SOURCES tst_scriptitem.cpp ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h ../regex/inifile.h
  LIBS norvex_script norvex_configview norvex_app norvex_testsupport)
