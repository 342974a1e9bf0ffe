norvex_add_test(tst_simroads SOURCES tst_simroads.cpp
  LIBS norvex_deviceitems norvex_testsupport Qt6::Network TIMEOUT 180)
add_dependencies(tst_simroads norvex images appdata)
