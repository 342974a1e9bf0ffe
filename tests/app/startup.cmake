norvex_add_test(tst_startup SOURCES tst_startup.cpp LIBS norvex_app norvex_testsupport)
