norvex_add_test(tst_scriptroads SOURCES tst_scriptroads.cpp LIBS norvex_testsupport TIMEOUT 300)
add_dependencies(tst_scriptroads norvex images appdata)
