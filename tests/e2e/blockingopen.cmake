norvex_add_test(tst_blockingopen SOURCES tst_blockingopen.cpp LIBS norvex_testsupport TIMEOUT 180)
add_dependencies(tst_blockingopen norvex images)
