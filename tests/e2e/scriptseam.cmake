norvex_add_test(tst_scriptseam SOURCES tst_scriptseam.cpp LIBS norvex_testsupport TIMEOUT 240)
add_dependencies(tst_scriptseam norvex images appdata)
