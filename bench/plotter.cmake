norvex_add_benchmark(bench_plotter SOURCES plotter.cpp
  LIBS norvex_viewers norvex_configview norvex_core)
