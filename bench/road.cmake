norvex_add_benchmark(bench_road SOURCES road.cpp LIBS norvex_testsupport norvex_core)
