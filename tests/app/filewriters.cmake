norvex_add_test(tst_filewriters SOURCES tst_filewriters.cpp ${CMAKE_SOURCE_DIR}/tests/viewers/viewerproject.h
  LIBS norvex_app norvex_viewers norvex_regex norvex_testobjects norvex_script norvex_configview norvex_devices norvex_core
  norvex_testsupport)
add_dependencies(tst_filewriters images appdata)
