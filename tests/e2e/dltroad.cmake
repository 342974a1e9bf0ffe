norvex_add_test(tst_dltroad SOURCES tst_dltroad.cpp LIBS norvex_testsupport norvex_core Qt6::Network TIMEOUT 180)
# The logging client the test starts: the live DLT benchmark's, built beside the test.
add_executable(dlt_testlogger "${CMAKE_SOURCE_DIR}/bench/dltlogger.cpp")
set_target_properties(dlt_testlogger PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
target_link_libraries(dlt_testlogger PRIVATE PkgConfig::LIBDLT)
add_dependencies(tst_dltroad norvex images appdata dlt_testlogger)
