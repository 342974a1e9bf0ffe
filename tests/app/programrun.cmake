norvex_add_test(tst_programrun SOURCES tst_programrun.cpp LIBS Qt6::Core norvex_testsupport TIMEOUT 120)
add_dependencies(tst_programrun norvex images)
