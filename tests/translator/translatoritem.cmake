norvex_add_test(tst_translatoritem SOURCES tst_translatoritem.cpp ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_translator norvex_configview norvex_testsupport TIMEOUT 60)
add_dependencies(tst_translatoritem images appdata)
