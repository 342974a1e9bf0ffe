norvex_add_test(tst_featureitem SOURCES tst_featureitem.cpp ${CMAKE_SOURCE_DIR}/tests/common/shellfixture.h ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_configview norvex_app norvex_testsupport)
add_dependencies(tst_featureitem images appdata)
