norvex_add_test(tst_roadbudgets SOURCES tst_roadbudgets.cpp LIBS norvex_core)
