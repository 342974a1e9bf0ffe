norvex_add_test(tst_dltlinedecoder SOURCES tst_dltlinedecoder.cpp LIBS norvex_dlt TIMEOUT 60)
