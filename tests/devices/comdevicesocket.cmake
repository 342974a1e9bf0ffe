norvex_add_test(tst_comdevicesocket SOURCES tst_comdevicesocket.cpp
  LIBS norvex_devices norvex_testsupport Qt6::Network TIMEOUT 240)
