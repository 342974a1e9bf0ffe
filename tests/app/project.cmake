norvex_add_test(tst_project SOURCES tst_project.cpp ${CMAKE_SOURCE_DIR}/tests/common/shellfixture.h ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_app norvex_configview norvex_devices norvex_testsupport)
add_dependencies(tst_project images)
