norvex_add_benchmark(bench_workers SOURCES workers.cpp LIBS norvex_devices)
