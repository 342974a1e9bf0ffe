norvex_add_test(tst_zemascript SOURCES tst_zemascript.cpp ../configview/recordingitem.h ../script/scriptfixture.h
  LIBS norvex_zema norvex_script norvex_testsupport TIMEOUT 60)
