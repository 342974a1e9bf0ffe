norvex_add_test(tst_scriptfeeders SOURCES tst_scriptfeeders.cpp LIBS norvex_testsupport Qt6::Network TIMEOUT 900)
add_dependencies(tst_scriptfeeders norvex images)
