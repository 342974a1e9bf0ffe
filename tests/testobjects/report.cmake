norvex_add_test(tst_testreport SOURCES tst_testreport.cpp ${CMAKE_SOURCE_DIR}/tests/viewers/viewerproject.h
  LIBS norvex_testobjects norvex_configview norvex_app norvex_core norvex_testsupport)
add_dependencies(tst_testreport images appdata)
