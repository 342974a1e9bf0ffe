norvex_add_test(tst_scriptfiles SOURCES tst_scriptfiles.cpp scriptfixture.h
  LIBS norvex_script norvex_configview norvex_testsupport)
