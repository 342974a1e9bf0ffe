norvex_add_test(tst_canpanel SOURCES tst_canpanel.cpp
  LIBS norvex_deviceitems norvex_testsupport RESOURCE_LOCK virtualcan)
