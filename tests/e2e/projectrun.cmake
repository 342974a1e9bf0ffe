norvex_add_test(tst_projectrun SOURCES tst_projectrun.cpp LIBS norvex_testsupport Qt6::Network TIMEOUT 180)
add_dependencies(tst_projectrun norvex images)
