norvex_add_test(tst_devicepanels SOURCES tst_devicepanels.cpp
  LIBS norvex_deviceitems norvex_testsupport)
