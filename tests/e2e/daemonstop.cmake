norvex_add_test(tst_daemonstop SOURCES tst_daemonstop.cpp LIBS norvex_testsupport Qt6::Network TIMEOUT 300)
add_dependencies(tst_daemonstop norvex images)
