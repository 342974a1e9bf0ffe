norvex_add_test(tst_scriptfunctions SOURCES tst_scriptfunctions.cpp scriptfixture.h scriptthread.h
  ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h LIBS norvex_script norvex_configview norvex_app norvex_testsupport)
