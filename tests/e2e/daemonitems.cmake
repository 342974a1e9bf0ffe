norvex_add_test(tst_daemonitems SOURCES tst_daemonitems.cpp LIBS norvex_testsupport norvex_core TIMEOUT 120)
add_dependencies(tst_daemonitems norvex images appdata)
