norvex_add_test(tst_scriptnesting SOURCES tst_scriptnesting.cpp LIBS norvex_testsupport Qt6::Network TIMEOUT 300)
add_dependencies(tst_scriptnesting norvex images appdata)
