norvex_add_test(tst_scriptdevices SOURCES tst_scriptdevices.cpp scriptfixture.h
  LIBS norvex_script norvex_devices norvex_testsupport)
