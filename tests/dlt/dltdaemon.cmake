norvex_add_test(tst_dltdaemon SOURCES tst_dltdaemon.cpp LIBS norvex_dlt norvex_testsupport TIMEOUT 120)
