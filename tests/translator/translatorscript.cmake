norvex_add_test(tst_translatorscript SOURCES tst_translatorscript.cpp translatorfixture.h ../script/scriptfixture.h
  LIBS norvex_translator norvex_script norvex_configview norvex_testsupport)
