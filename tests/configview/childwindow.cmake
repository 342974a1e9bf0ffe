norvex_add_test(tst_childwindow SOURCES tst_childwindow.cpp shellfixture.h recordingitem.h
  LIBS norvex_configview norvex_app norvex_testsupport)
add_dependencies(tst_childwindow images)
