norvex_add_test(tst_blockpool SOURCES tst_blockpool.cpp LIBS norvex_core)
