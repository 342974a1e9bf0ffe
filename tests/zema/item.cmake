norvex_add_test(tst_zemaitem SOURCES tst_zemaitem.cpp boardfixture.h ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_zema norvex_testsupport TIMEOUT 120)
add_dependencies(tst_zemaitem images appdata)
