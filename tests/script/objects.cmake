norvex_add_test(tst_scriptobjects SOURCES tst_scriptobjects.cpp scriptfixture.h scriptthread.h
  LIBS norvex_script norvex_testsupport)
