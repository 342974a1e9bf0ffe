norvex_add_benchmark(bench_script SOURCES script.cpp LIBS norvex_script norvex_core)
