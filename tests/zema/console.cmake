norvex_add_test(tst_zemaconsole SOURCES tst_zemaconsole.cpp boardfixture.h hexfiles.h
  ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_zema norvex_testsupport TIMEOUT 120)
add_dependencies(tst_zemaconsole images appdata)
