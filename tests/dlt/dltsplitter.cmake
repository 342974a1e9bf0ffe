norvex_add_test(tst_dltsplitter SOURCES tst_dltsplitter.cpp LIBS norvex_dlt norvex_testsupport TIMEOUT 120)
