norvex_add_test(tst_slowscripts SOURCES tst_slowscripts.cpp LIBS norvex_testsupport Qt6::Network TIMEOUT 600)
add_dependencies(tst_slowscripts norvex images appdata)
