norvex_add_test(tst_hookedits SOURCES tst_hookedits.cpp LIBS norvex_testsupport TIMEOUT 120)
add_dependencies(tst_hookedits norvex images appdata)
