norvex_add_test(tst_scriptclocks SOURCES tst_scriptclocks.cpp LIBS norvex_testsupport TIMEOUT 180)
add_dependencies(tst_scriptclocks norvex images appdata)
