# Helpers shared by every folder.

# Warnings on every target of the tree; CI turns them into errors.
option(NORVEX_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
if(NORVEX_WERROR)
  add_compile_options(-Werror)
endif()

# Benchmark builds: every copy of a Message is counted (bench_viewers prints
# copies per line). Never for a release.
option(NORVEX_COUNT_MESSAGE_COPIES "Count copies of Message (benchmark builds only)" OFF)
if(NORVEX_COUNT_MESSAGE_COPIES)
  add_compile_definitions(NORVEX_COUNT_MESSAGE_COPIES)
endif()

# A build with AddressSanitizer and UndefinedBehaviorSanitizer (own build
# directory, e.g. build-asan). Every report aborts the program. The vptr check
# stays off: together with the address checks GCC 12 reports a false
# stack-buffer-underflow on pointer-to-member calls through the kind table.
option(NORVEX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# The libFuzzer targets of tests/fuzz (clang only): every library is also
# instrumented for coverage. "tools/test.sh --sanitized" and tools/fuzz.sh share one
# clang tree (build-asan) with both options on, so the libraries are built once
# for the suite under the sanitizers and for the fuzz targets.
option(NORVEX_FUZZ "Build the fuzz targets (clang only)" OFF)
if(NORVEX_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "NORVEX_FUZZ needs clang (CC=clang CXX=clang++)")
endif()

if(NORVEX_SANITIZE OR NORVEX_FUZZ)
  set(_sanitize_flags -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Part of clang's "undefined" already.
    list(APPEND _sanitize_flags -fsanitize=float-cast-overflow)
  endif()
  # Line tables for the reports' stack traces, no more debug information.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(${_sanitize_flags} -gline-tables-only)
  else()
    add_compile_options(${_sanitize_flags} -g1)
  endif()
  add_link_options(${_sanitize_flags})
  # lld links the sanitized programs in a third of the CPU time of ld.bfd.
  find_program(NORVEX_LLD ld.lld)
  if(NORVEX_LLD AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_link_options(-fuse-ld=lld)
  endif()
endif()
if(NORVEX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Assertions live in an optimized build (Q_ASSERT, assert): the sanitized tree
# of CI checks there what the code's comments state. Qt turns them off in
# every build but Debug (QT_NO_DEBUG); CMake's Release adds NDEBUG.
option(NORVEX_ASSERTS "Keep Q_ASSERT and assert live in an optimized build" OFF)
if(NORVEX_ASSERTS)
  string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
  string(REPLACE "-DNDEBUG" "" CMAKE_C_FLAGS_RELEASE "${CMAKE_C_FLAGS_RELEASE}")
  foreach(_target Qt6::Platform Qt6::Core)
    if(TARGET ${_target})
      get_target_property(_definitions ${_target} INTERFACE_COMPILE_DEFINITIONS)
      if(_definitions)
        list(REMOVE_ITEM _definitions "$<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG>")
        set_target_properties(${_target} PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${_definitions}")
      endif()
    endif()
  endforeach()
endif()

# Precompiled headers: the Qt headers of cmake/precompiled.h are parsed once
# per library instead of once per file. The sanitized tree turns them on
# (tools/sanitized-tree.sh): there a library file's compile takes 20-40 % less
# CPU with them. The GCC Release tree keeps them off: measured there, code
# generation takes the time and the headers precompiled won nothing. Test and
# benchmark programs never take them (some define macros of their own, which a
# shared header cannot follow).
option(NORVEX_PCH "Precompile the Qt headers of each library" OFF)

# norvex_precompile(<library>)
function(norvex_precompile target)
  if(NORVEX_PCH)
    target_precompile_headers(${target} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/precompiled.h>")
  endif()
endfunction()

# norvex_add_library(<name> [FILES <files...>] [EXCLUDE <files...>] [LIBS <targets...>])
# One static library per source folder, named norvex_<name>; its sources are
# the .cpp/.h/.ui files of the current folder (not of subfolders, which are
# libraries of their own). Headers are included from the repository root,
# e.g. #include "core/message.h". A folder without sources adds nothing yet.
# A folder that builds two libraries names the files of one (FILES) and
# leaves them out of the other (EXCLUDE); both are relative to the folder.
function(norvex_add_library name)
  cmake_parse_arguments(ARG "" "" "FILES;EXCLUDE;LIBS" ${ARGN})
  if(ARG_FILES)
    set(_sources "")
    foreach(_file ${ARG_FILES})
      list(APPEND _sources "${CMAKE_CURRENT_SOURCE_DIR}/${_file}")
    endforeach()
  else()
    file(GLOB _sources CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
      "${CMAKE_CURRENT_SOURCE_DIR}/*.ui")
  endif()
  list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
  foreach(_file ${ARG_EXCLUDE})
    list(REMOVE_ITEM _sources "${CMAKE_CURRENT_SOURCE_DIR}/${_file}")
  endforeach()
  if(NOT _sources)
    return()
  endif()
  # Folders not built yet are left out, so the tree builds at every step.
  set(_libs "")
  foreach(_lib ${ARG_LIBS})
    if(NOT _lib MATCHES "^norvex_" OR TARGET ${_lib})
      list(APPEND _libs ${_lib})
    endif()
  endforeach()
  add_library(norvex_${name} STATIC ${_sources})
  # Generated ui_*.h headers are public: a class may hold its form by value.
  target_include_directories(norvex_${name} PUBLIC "${CMAKE_SOURCE_DIR}"
    "${CMAKE_CURRENT_BINARY_DIR}/norvex_${name}_autogen/include")
  target_link_libraries(norvex_${name} PUBLIC ${_libs})
  norvex_precompile(norvex_${name})
  # The moc/uic step only watches the files it parsed last time: when the
  # folder gains or loses a file, drop its stamp so it scans the folder again.
  set(_list_file "${CMAKE_CURRENT_BINARY_DIR}/norvex_${name}_sources.txt")
  string(JOIN "\n" _joined ${_sources})
  set(_previous "")
  if(EXISTS "${_list_file}")
    file(READ "${_list_file}" _previous)
  endif()
  if(NOT _previous STREQUAL _joined)
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/norvex_${name}_autogen/timestamp")
    file(WRITE "${_list_file}" "${_joined}")
  endif()
  target_compile_definitions(norvex_${name} PUBLIC NORVEX_VERSION="${PROJECT_VERSION}")
endfunction()

# norvex_include_fragments()
# Includes every *.cmake file of the current folder in name order. Test and
# benchmark folders keep one fragment per area, so areas never edit a shared list.
macro(norvex_include_fragments)
  file(GLOB _fragments CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cmake")
  list(SORT _fragments)
  foreach(_fragment ${_fragments})
    include(${_fragment})
  endforeach()
endmacro()

# norvex_add_test(<name> SOURCES <files...> LIBS <targets...> [GUI] [LABELS ...]
#                 [RESOURCE_LOCK <lock>] [TIMEOUT <s>])
# A Qt Test executable registered with CTest; it runs offscreen. The test knows
# the built application directory (NORVEX_APP_DIR), the source tree
# (NORVEX_SOURCE_DIR) and its own data folder (NORVEX_TEST_DATA).
function(norvex_add_test name)
  cmake_parse_arguments(ARG "GUI" "RESOURCE_LOCK;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
    NORVEX_APP_DIR="${NORVEX_APP_DIR}"
    NORVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    NORVEX_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  # In the sanitized tree a test's own code is built without optimisation:
  # code generation is most of its compile time, and the code under test, in
  # the libraries, keeps -O2.
  if(NORVEX_SANITIZE)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_property(GLOBAL APPEND PROPERTY NORVEX_TEST_PROGRAMS ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Sanitized code runs several times slower: the tests' own deadlines grow by
  # NORVEX_TEST_TIMEOUT_FACTOR ("tools/test.sh --sanitized"), CTest's limit with them.
  if(NORVEX_SANITIZE)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
  endif()
  # One test function may take the whole of it (QtTest's own limit a function
  # is five minutes otherwise).
  math(EXPR _function_ms "${ARG_TIMEOUT} * 1000")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=${_function_ms}"
    TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
endfunction()

# norvex_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
# A Google Benchmark program in build/bench; never part of the test run.
function(norvex_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
endfunction()
