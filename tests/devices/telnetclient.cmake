norvex_add_test(tst_telnetclient SOURCES tst_telnetclient.cpp
  LIBS norvex_platform norvex_testsupport Qt6::Network TIMEOUT 120)
