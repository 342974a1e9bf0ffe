norvex_add_test(tst_translatorframes SOURCES tst_translatorframes.cpp
  LIBS norvex_testsupport norvex_core Qt6::Network TIMEOUT 180)
add_dependencies(tst_translatorframes norvex images appdata)
