norvex_add_test(tst_textroads SOURCES tst_textroads.cpp
  LIBS norvex_testsupport Qt6::Network TIMEOUT 180)
add_dependencies(tst_textroads norvex images appdata)
