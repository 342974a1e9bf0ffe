norvex_add_test(tst_fibex SOURCES tst_fibex.cpp LIBS norvex_dlt TIMEOUT 60)
