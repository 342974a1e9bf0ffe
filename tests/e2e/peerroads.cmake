norvex_add_test(tst_peerroads SOURCES tst_peerroads.cpp LIBS norvex_testsupport norvex_core Qt6::Network TIMEOUT 600)
add_dependencies(tst_peerroads norvex images appdata)
