norvex_add_benchmark(bench_regex SOURCES regex.cpp LIBS norvex_regex norvex_core)
