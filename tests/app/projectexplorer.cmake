norvex_add_test(tst_projectexplorer SOURCES tst_projectexplorer.cpp ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_app norvex_configview norvex_testsupport TIMEOUT 180)
add_dependencies(tst_projectexplorer images)
