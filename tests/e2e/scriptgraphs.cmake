norvex_add_test(tst_scriptgraphs SOURCES tst_scriptgraphs.cpp LIBS norvex_testsupport Qt6::Network TIMEOUT 600)
add_dependencies(tst_scriptgraphs norvex images)
