norvex_add_test(tst_regexitems SOURCES tst_regexitems.cpp ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_regex norvex_configview norvex_app norvex_testsupport)
