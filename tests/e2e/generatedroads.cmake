norvex_add_test(tst_generatedroads SOURCES tst_generatedroads.cpp LIBS norvex_testsupport Qt6::Network TIMEOUT 600)
add_dependencies(tst_generatedroads norvex images appdata)
