# Stand-in capture libraries for the loader's failure paths.
add_library(tst_pcapstub SHARED pcapstub.c)
add_library(tst_pcapstub_noinject SHARED pcapstub.c)
target_compile_definitions(tst_pcapstub_noinject PRIVATE PCAPSTUB_NO_INJECT)
set_target_properties(tst_pcapstub tst_pcapstub_noinject PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")

norvex_add_test(tst_pcap SOURCES tst_pcap.cpp ethernetpeer.h
  LIBS norvex_devices norvex_testsupport ${CMAKE_DL_LIBS} TIMEOUT 180)
target_compile_definitions(tst_pcap PRIVATE
  PCAP_STUB="$<TARGET_FILE:tst_pcapstub>"
  PCAP_STUB_NO_INJECT="$<TARGET_FILE:tst_pcapstub_noinject>")
add_dependencies(tst_pcap tst_pcapstub tst_pcapstub_noinject)

norvex_add_test(tst_comdevicerawsocket SOURCES tst_comdevicerawsocket.cpp ethernetpeer.h
  LIBS norvex_devices norvex_testsupport TIMEOUT 180)
