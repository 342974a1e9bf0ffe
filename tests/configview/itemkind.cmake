norvex_add_test(tst_itemkind SOURCES tst_itemkind.cpp probefeature.cpp probefeature.h
  ${CMAKE_SOURCE_DIR}/tests/common/shellfixture.h ${CMAKE_SOURCE_DIR}/tests/common/recordingitem.h
  LIBS norvex_translator norvex_configview norvex_app norvex_testsupport)
add_dependencies(tst_itemkind images appdata)
