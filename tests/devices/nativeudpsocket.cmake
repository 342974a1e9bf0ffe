norvex_add_test(tst_nativeudpsocket SOURCES tst_nativeudpsocket.cpp
  LIBS norvex_platform norvex_testsupport Qt6::Network TIMEOUT 120)
