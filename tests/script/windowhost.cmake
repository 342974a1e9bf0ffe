norvex_add_test(tst_scriptwindowhost SOURCES tst_scriptwindowhost.cpp ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_script norvex_configview norvex_app norvex_testsupport)
