norvex_add_test(tst_testsleeps SOURCES tst_testsleeps.cpp LIBS norvex_testsupport TIMEOUT 180)
add_dependencies(tst_testsleeps norvex images appdata)
