norvex_add_test(tst_viewerroads SOURCES tst_viewerroads.cpp
  LIBS norvex_testsupport norvex_core Qt6::Network TIMEOUT 180)
add_dependencies(tst_viewerroads norvex images appdata)
