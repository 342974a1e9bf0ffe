norvex_add_test(tst_scriptends SOURCES tst_scriptends.cpp LIBS norvex_testsupport TIMEOUT 180)
add_dependencies(tst_scriptends norvex images appdata)
