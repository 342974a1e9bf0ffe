norvex_add_test(tst_canroad SOURCES tst_canroad.cpp
  LIBS norvex_testsupport norvex_core Qt6::SerialBus RESOURCE_LOCK virtualcan TIMEOUT 180)
add_dependencies(tst_canroad norvex images appdata)
