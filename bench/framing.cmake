norvex_add_benchmark(bench_framing SOURCES framing.cpp LIBS norvex_devices norvex_core)
