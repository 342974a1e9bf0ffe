norvex_add_benchmark(bench_dltlive SOURCES dltlive.cpp LIBS norvex_dlt norvex_devices norvex_testsupport)
# The logging client the live benchmark starts: plain C++ on libdlt.
add_executable(dlt_benchlogger dltlogger.cpp)
set_target_properties(dlt_benchlogger PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
target_link_libraries(dlt_benchlogger PRIVATE PkgConfig::LIBDLT)
add_dependencies(bench_dltlive dlt_benchlogger)
