norvex_add_test(tst_scriptstack SOURCES tst_scriptstack.cpp LIBS norvex_testsupport TIMEOUT 300)
add_dependencies(tst_scriptstack norvex images appdata)
