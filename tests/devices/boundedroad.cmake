norvex_add_test(tst_boundedroad SOURCES tst_boundedroad.cpp LIBS norvex_devices norvex_testsupport Qt6::Network TIMEOUT 300)
