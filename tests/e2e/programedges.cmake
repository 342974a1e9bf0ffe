norvex_add_test(tst_programedges SOURCES tst_programedges.cpp LIBS norvex_testsupport Qt6::Network TIMEOUT 300)
add_dependencies(tst_programedges norvex images)
