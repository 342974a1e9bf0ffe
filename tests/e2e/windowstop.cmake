norvex_add_test(tst_windowstop SOURCES tst_windowstop.cpp LIBS norvex_testsupport Qt6::Network TIMEOUT 120)
add_dependencies(tst_windowstop norvex images)
