norvex_add_test(tst_ledbutton SOURCES tst_ledbutton.cpp LIBS norvex_zema norvex_testsupport GUI)
