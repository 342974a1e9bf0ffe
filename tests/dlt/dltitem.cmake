norvex_add_test(tst_dltitem SOURCES tst_dltitem.cpp ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_dlt norvex_configview norvex_testsupport TIMEOUT 60)
add_dependencies(tst_dltitem images appdata)
