norvex_add_test(tst_runawayroads SOURCES tst_runawayroads.cpp LIBS norvex_testsupport Qt6::Network TIMEOUT 1200)
add_dependencies(tst_runawayroads norvex images)
