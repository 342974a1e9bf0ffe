norvex_add_test(tst_dltroad SOURCES tst_dltroad.cpp LIBS norvex_testsupport norvex_core Qt6::Network TIMEOUT 180)
add_dependencies(tst_dltroad norvex images appdata)
