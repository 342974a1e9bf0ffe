norvex_add_test(tst_featureitem SOURCES tst_featureitem.cpp
  LIBS norvex_configview norvex_app norvex_testsupport)
add_dependencies(tst_featureitem images)
