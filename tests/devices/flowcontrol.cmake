norvex_add_test(tst_flowcontrol SOURCES tst_flowcontrol.cpp LIBS norvex_devices norvex_testsupport Qt6::Network TIMEOUT 180)
