norvex_add_test(tst_zemablocks SOURCES tst_zemablocks.cpp LIBS norvex_zema norvex_testsupport TIMEOUT 60)
