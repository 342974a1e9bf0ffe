norvex_add_benchmark(bench_translator SOURCES translator.cpp LIBS norvex_translator norvex_testsupport norvex_core)
# The canmatrix reference script lies beside the source.
target_compile_definitions(bench_translator PRIVATE NORVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
