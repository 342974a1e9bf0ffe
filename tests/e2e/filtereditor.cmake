norvex_add_test(tst_filtereditor SOURCES tst_filtereditor.cpp LIBS norvex_testsupport Qt6::Network TIMEOUT 180)
add_dependencies(tst_filtereditor norvex images)
