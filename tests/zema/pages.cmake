norvex_add_test(tst_zemapages SOURCES tst_zemapages.cpp boardfixture.h ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_zema norvex_testsupport TIMEOUT 120)
