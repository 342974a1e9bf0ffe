norvex_add_test(tst_dltdialog SOURCES tst_dltdialog.cpp LIBS norvex_dlt norvex_testsupport TIMEOUT 60)
