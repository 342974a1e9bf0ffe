# cmake -DLIBS=<static libraries> -P CheckNoWidgets.cmake
# Fails when one of the libraries needs a symbol of Qt Widgets: the device
# layer and core build on Qt Core and Network only.
separate_arguments(_libs UNIX_COMMAND "${LIBS}")
foreach(_lib ${_libs})
  execute_process(COMMAND nm -C --undefined-only "${_lib}" OUTPUT_VARIABLE _symbols RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${_lib}")
  endif()
  string(REGEX MATCHALL "[^A-Za-z]Q(Widget|MessageBox|Dialog|FileDialog|Application|MainWindow|AbstractButton)::[^\n]*"
         _widgets "${_symbols}")
  if(_widgets)
    list(GET _widgets 0 _first)
    message(FATAL_ERROR "${_lib} needs Qt Widgets:${_first}")
  endif()
  message(STATUS "${_lib}: no Qt Widgets symbol")
endforeach()
