norvex_add_test(tst_streamservers SOURCES tst_streamservers.cpp
  LIBS norvex_devices norvex_testsupport Qt6::Network TIMEOUT 240)
