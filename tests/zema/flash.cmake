norvex_add_test(tst_zemaflash SOURCES tst_zemaflash.cpp boardfixture.h hexfiles.h ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_zema norvex_testsupport TIMEOUT 60)
