norvex_add_test(tst_flowpolicy SOURCES tst_flowpolicy.cpp LIBS norvex_core)
