norvex_add_test(tst_deviceitem SOURCES tst_deviceitem.cpp ../configview/recordingitem.h
  LIBS norvex_deviceitems norvex_testsupport)
