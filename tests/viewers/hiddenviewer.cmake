norvex_add_test(tst_hiddenviewer SOURCES tst_hiddenviewer.cpp ${CMAKE_SOURCE_DIR}/tests/common/shellfixture.h
  ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_viewers norvex_regex norvex_app norvex_configview norvex_core norvex_testsupport)
add_dependencies(tst_hiddenviewer images)
