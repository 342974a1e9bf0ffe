norvex_add_test(tst_mainwindow SOURCES tst_mainwindow.cpp ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_app norvex_configview norvex_testsupport)
add_dependencies(tst_mainwindow images)
