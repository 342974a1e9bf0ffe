# Seventeen rows open and stop on a project of 100 MB: about 90 s alone, three
# times that on a starved runner.
norvex_add_test(tst_daemonstop SOURCES tst_daemonstop.cpp LIBS norvex_testsupport Qt6::Network TIMEOUT 600)
add_dependencies(tst_daemonstop norvex images)
