norvex_add_test(tst_testruns SOURCES tst_testruns.cpp LIBS norvex_testsupport TIMEOUT 180)
add_dependencies(tst_testruns norvex images appdata)
