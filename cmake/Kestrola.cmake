# Build helpers shared by every subsystem.

# Warnings are errors on our own code; Qt and other third-party headers come in as system headers.
function(kestrola_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()

# kestrola_library(NAME SOURCES ... LIBS ...): a static library of one subsystem.
function(kestrola_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  kestrola_warnings(${name})
endfunction()

# kestrola_test(NAME LABELS label... SOURCES ... LIBS ... [GUI] [INTEGRATION filter]
#               [TIMEOUT s]): one GoogleTest program with the shared test main (GUI: the one
# with a widget application), each of its tests registered with CTest under the labels and run
# with the offscreen platform. Tests that need a pseudo-terminal, a child process or the
# simulator also get the label "integration": the tests matching the GoogleTest filter given
# with INTEGRATION ("*" for all of them). LABEL is the same as LABELS with one label.
function(kestrola_test name)
  cmake_parse_arguments(A "GUI" "LABEL;TIMEOUT;INTEGRATION" "LABELS;SOURCES;LIBS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set(labels ${A_LABELS} ${A_LABEL})
  add_executable(${name} ${A_SOURCES})
  if(A_GUI)
    set(main kestrola_test_main_gui)
  else()
    set(main kestrola_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} ${main} GTest::gtest GTest::gmock Qt6::Test)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  kestrola_warnings(${name})
  # Listing the tests starts the program too, which must not look for a display either.
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "/usr/bin/env;QT_QPA_PLATFORM=offscreen")
  # The labels and the environment are lists, which gtest_discover_tests' PROPERTIES would
  # break apart; they are set from a script that runs once the tests are known.
  # ASan's record of dynamic thread-local blocks guesses a block's bounds from a header that
  # this C library does not write; a block that happens to sit 16 bytes into a page then gives
  # the leak check a wild range to scan and it dies at exit ("Tracer caught signal 11") after a
  # passing test. Those blocks are heap memory reachable from the thread's own records, so the
  # leak check still sees through them without the guess.
  # Each test keeps a deadline of its own half a minute before CTest's, and when it passes
  # prints the evidence of what it waited for (see tests/support/Deadline.h).
  math(EXPR deadline "${A_TIMEOUT} - 30")
  if(deadline LESS 30)
    set(deadline ${A_TIMEOUT})
  endif()
  set(environment
      "KESTROLA_TEST_DEADLINE=${deadline};QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=intercept_tls_get_addr=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp")
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  if(A_INTEGRATION STREQUAL "*")
    list(APPEND labels integration)
  elseif(A_INTEGRATION)
    gtest_discover_tests(${name}
      TEST_FILTER "${A_INTEGRATION}"
      TEST_LIST ${name}_integration_tests
      DISCOVERY_TIMEOUT 60)
    set(filter TEST_FILTER "-${A_INTEGRATION}")
  endif()
  gtest_discover_tests(${name} ${filter} TEST_LIST ${name}_tests DISCOVERY_TIMEOUT 60)
  file(WRITE ${script}
    "foreach(t IN LISTS ${name}_tests)\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${labels}\" TIMEOUT ${A_TIMEOUT}\n"
    "                      ENVIRONMENT \"${environment}\")\n"
    "endforeach()\n"
    "foreach(t IN LISTS ${name}_integration_tests)\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${labels};integration\"\n"
    "                      TIMEOUT ${A_TIMEOUT} ENVIRONMENT \"${environment}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# kestrola_bench(NAME SOURCES ... LIBS ...): a Google Benchmark program.
function(kestrola_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  kestrola_warnings(${name})
endfunction()
