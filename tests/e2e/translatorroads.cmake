norvex_add_test(tst_translatorroads SOURCES tst_translatorroads.cpp
  LIBS norvex_testsupport norvex_core Qt6::Network TIMEOUT 180)
add_dependencies(tst_translatorroads norvex images appdata)
