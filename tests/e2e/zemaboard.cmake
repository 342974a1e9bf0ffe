norvex_add_test(tst_zemaboard SOURCES tst_zemaboard.cpp LIBS norvex_testsupport norvex_core TIMEOUT 120)
add_dependencies(tst_zemaboard norvex images appdata)
