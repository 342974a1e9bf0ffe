norvex_add_test(tst_scripthost SOURCES tst_scripthost.cpp scriptfixture.h scriptthread.h ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_script norvex_configview norvex_app norvex_testsupport)
