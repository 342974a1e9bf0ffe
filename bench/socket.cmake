norvex_add_benchmark(bench_socket SOURCES socket.cpp LIBS norvex_devices)
