norvex_add_test(tst_dltrequests SOURCES tst_dltrequests.cpp LIBS norvex_dlt norvex_testsupport TIMEOUT 60)
