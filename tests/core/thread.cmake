norvex_add_test(tst_thread SOURCES tst_thread.cpp LIBS norvex_core norvex_testsupport)
