norvex_add_test(tst_fft SOURCES tst_fft.cpp LIBS norvex_deviceitems)
