norvex_add_test(tst_sidefiles SOURCES tst_sidefiles.cpp LIBS norvex_testsupport TIMEOUT 180)
add_dependencies(tst_sidefiles norvex images)
