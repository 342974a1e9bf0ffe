norvex_add_test(tst_deviceroads SOURCES tst_deviceroads.cpp
  LIBS norvex_deviceitems norvex_testsupport Qt6::Network TIMEOUT 180)
add_dependencies(tst_deviceroads norvex images appdata)
