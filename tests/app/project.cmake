norvex_add_test(tst_project SOURCES tst_project.cpp ../configview/shellfixture.h ../configview/recordingitem.h
  LIBS norvex_app norvex_configview norvex_devices norvex_testsupport)
add_dependencies(tst_project images)
