norvex_add_test(tst_framing SOURCES tst_framing.cpp LIBS norvex_core norvex_testsupport TIMEOUT 120)
