norvex_add_test(tst_projectfile SOURCES tst_projectfile.cpp LIBS norvex_testsupport TIMEOUT 300)
add_dependencies(tst_projectfile norvex images)
