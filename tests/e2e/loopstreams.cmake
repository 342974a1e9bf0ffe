norvex_add_test(tst_loopstreams SOURCES tst_loopstreams.cpp LIBS norvex_testsupport Qt6::Network TIMEOUT 900)
add_dependencies(tst_loopstreams norvex images)
