norvex_add_test(tst_scriptwatchdog SOURCES tst_scriptwatchdog.cpp scriptfixture.h scriptthread.h
  LIBS norvex_script norvex_testsupport)
