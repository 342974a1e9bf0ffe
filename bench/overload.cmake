norvex_add_benchmark(bench_overload SOURCES overload.cpp LIBS norvex_testsupport norvex_core)
# The idle road runs the example project of the source tree.
target_compile_definitions(bench_overload PRIVATE NORVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
