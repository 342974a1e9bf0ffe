norvex_add_test(tst_dlttextforms SOURCES tst_dlttextforms.cpp LIBS norvex_dlt TIMEOUT 60)
