norvex_add_test(tst_pictures SOURCES tst_pictures.cpp LIBS Qt6::Gui norvex_testsupport)
