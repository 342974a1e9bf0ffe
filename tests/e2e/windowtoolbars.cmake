norvex_add_test(tst_windowtoolbars SOURCES tst_windowtoolbars.cpp ${CMAKE_SOURCE_DIR}/tests/common/shellfixture.h ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_zema norvex_dlt norvex_testobjects norvex_translator norvex_script norvex_viewers norvex_regex norvex_deviceitems norvex_app norvex_configview norvex_testsupport)
add_dependencies(tst_windowtoolbars images)
