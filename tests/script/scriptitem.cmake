norvex_add_test(tst_scriptitem SOURCES tst_scriptitem.cpp ../configview/recordingitem.h ../regex/inifile.h
  LIBS norvex_script norvex_configview norvex_app norvex_testsupport)
