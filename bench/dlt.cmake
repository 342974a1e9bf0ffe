norvex_add_benchmark(bench_dlt SOURCES dlt.cpp LIBS norvex_dlt)
