norvex_add_test(tst_dltdaemon SOURCES tst_dltdaemon.cpp LIBS norvex_dlt TIMEOUT 120)
