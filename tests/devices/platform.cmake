norvex_add_test(tst_platform SOURCES tst_platform.cpp LIBS norvex_platform norvex_testsupport Qt6::Network)
