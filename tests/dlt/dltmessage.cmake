norvex_add_test(tst_dltmessage SOURCES tst_dltmessage.cpp LIBS norvex_dlt TIMEOUT 60)
