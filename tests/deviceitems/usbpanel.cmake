norvex_add_test(tst_usbpanel SOURCES tst_usbpanel.cpp
  LIBS norvex_deviceitems norvex_usbmodel norvex_testsupport)
