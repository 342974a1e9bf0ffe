norvex_add_test(tst_zemascript SOURCES tst_zemascript.cpp ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h ../script/scriptfixture.h
  LIBS norvex_zema norvex_script norvex_testsupport TIMEOUT 60)
