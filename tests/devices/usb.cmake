# The USB device model: tests of the wrapper, the back-end and the pickers
# link it to drive Usb without hardware.
add_library(norvex_usbmodel STATIC usbdevicemodel.cpp usbdevicemodel.h)
target_include_directories(norvex_usbmodel PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(norvex_usbmodel PUBLIC norvex_devices Qt6::Core)

norvex_add_test(tst_usb SOURCES tst_usb.cpp LIBS norvex_devices norvex_usbmodel norvex_testsupport)
norvex_add_test(tst_comdeviceusb SOURCES tst_comdeviceusb.cpp
  LIBS norvex_devices norvex_usbmodel norvex_testsupport)
