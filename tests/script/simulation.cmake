norvex_add_test(tst_simulation SOURCES tst_simulation.cpp scriptfixture.h
  LIBS norvex_script norvex_configview norvex_devices norvex_testsupport)
