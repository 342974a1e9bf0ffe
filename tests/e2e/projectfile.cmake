norvex_add_test(tst_projectfile SOURCES tst_projectfile.cpp LIBS norvex_testsupport norvex_core TIMEOUT 300)
add_dependencies(tst_projectfile norvex images)
