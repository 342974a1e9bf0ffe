norvex_add_test(tst_pipe SOURCES tst_pipe.cpp LIBS norvex_devices norvex_testsupport)
