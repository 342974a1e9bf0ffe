norvex_add_test(tst_audio SOURCES tst_audio.cpp LIBS norvex_devices norvex_testsupport)
