norvex_add_test(tst_waitingclients SOURCES tst_waitingclients.cpp
  LIBS norvex_testsupport norvex_core Qt6::Network TIMEOUT 600)
add_dependencies(tst_waitingclients norvex images appdata)
