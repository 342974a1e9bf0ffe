norvex_add_test(tst_quietdevices SOURCES tst_quietdevices.cpp ethernetpeer.h
  LIBS norvex_devices norvex_testsupport RESOURCE_LOCK virtualcan TIMEOUT 180)
