norvex_add_test(tst_testroads SOURCES tst_testroads.cpp LIBS norvex_testsupport TIMEOUT 120)
add_dependencies(tst_testroads norvex images appdata)
