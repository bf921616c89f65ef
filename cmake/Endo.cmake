# Helpers shared by every folder of the tree.
#
# endo_library(<target> [QT <Qt components...>] [DEPS <targets/libraries...>]
#              [PRIVATE_DEPS <targets/libraries...>] [KEEP <symbols...>]
#              [EXCLUDE <file names...>])
#   One library (static; shared with ENDO_SHARED_LIBS) made of every
#   .cpp/.h/.qrc in the calling folder (not its sub-folders) but the EXCLUDE
#   ones (an executable's main, say). Headers are included from the project root:
#   #include "image/core/ie_bitmap.h". DEPS are what the library's headers
#   expose (PUBLIC), PRIVATE_DEPS what only its sources use. KEEP names
#   symbols (extern "C") of objects that register the library with a lower
#   room at start-up: every program linking the library keeps them, although
#   nothing calls them.
# endo_test(<target> [DEPS ...] [GUI])
#   One GoogleTest executable made of every .cpp in the calling folder. GUI
#   tests run on the offscreen platform. It is registered in CTest twice:
#   - label "program": one entry <target> that runs the program's tests in one
#     process, and one entry <target>:<pattern> for each pattern of the
#     program's tests that run apart (cmake/test_groups.cmake: the slow ones,
#     which ctest then spreads over the processors). ./test.sh runs these:
#     each test process costs seconds of start-up under the sanitizers. A
#     test that fails there runs again alone (scripts/run_test_program.py),
#     to tell a broken case from one that fails only after the cases before
#     it; the entry fails either way.
#   - label "case": one entry per test case, named as the case
#     (Suite.Name), for `ctest -L case -R Name` (./test.sh -R Name).
#   Each pattern of a filter must choose a test, or the entry fails; a
#   program named in cmake/test_groups.cmake that no endo_test makes stops
#   the configuration.
#
# endo_bench(<target> SOURCES ... DEPS ...)

function(endo_library target)
  cmake_parse_arguments(ARG "" "" "QT;DEPS;PRIVATE_DEPS;KEEP;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(name IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  endforeach()
  add_library(${target} ${ENDO_LIBRARY_KIND} ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  foreach(component IN LISTS ARG_QT)
    target_link_libraries(${target} PUBLIC Qt6::${component})
  endforeach()
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${target} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
  foreach(symbol IN LISTS ARG_KEEP)
    target_link_options(${target} INTERFACE "LINKER:--undefined=${symbol}")
  endforeach()
  if(ARG_QT)
    # Qt's headers define emit, signals and slots, which code without Qt may
    # use as names.
    endo_use_shared_pch(${target} endo_pch_lib)
  endif()
endfunction()

# Turns Qt's meta-object compiler off for <target> when none of <sources>
# declares a Qt object: its scan and the empty file it leaves cost a program
# a second or two of the build.
function(endo_moc_only_if_needed target)
  foreach(source IN LISTS ARGN)
    if(source MATCHES "\\.(cpp|h)$" AND EXISTS ${source})
      file(STRINGS ${source} qt_object REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
      if(qt_object)
        return()
      endif()
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# Lets <target> read the tree's shared precompiled header <host> (ENDO_PCH).
function(endo_use_shared_pch target host)
  if(ENDO_PCH)
    target_precompile_headers(${target} REUSE_FROM ${host})
  endif()
endfunction()

# The environment of every test. gtest_discover_tests flattens a list given
# as a property, so it holds one variable only; sanitizer options are compiled
# into the test programs (tests/support/sanitizer_options.cpp).
set(ENDO_TEST_ENV "QT_QPA_PLATFORM=offscreen")
# The longest a program's tests in one process, or a pattern of them run
# apart, may take, in seconds (a single case has 900).
set(ENDO_TEST_PROGRAM_TIMEOUT 1800)
find_program(ENDO_PYTHON NAMES python3 HINTS /usr/bin)
include(${CMAKE_CURRENT_LIST_DIR}/test_groups.cmake)

# A program named in cmake/test_groups.cmake that is no test program any more
# (renamed, say) would have its slow tests run with the quick ones without a
# word; checked once every folder has made its targets.
function(endo_check_test_groups)
  if(NOT ENDO_TESTS)
    return()
  endif()
  get_property(programs GLOBAL PROPERTY ENDO_TEST_PROGRAMS)
  get_cmake_property(variables VARIABLES)
  list(FILTER variables INCLUDE REGEX "^ENDO_TESTS_APART_")
  foreach(variable IN LISTS variables)
    string(REGEX REPLACE "^ENDO_TESTS_APART_" "" program "${variable}")
    if(NOT program IN_LIST programs)
      message(FATAL_ERROR "cmake/test_groups.cmake: ${variable} names no test program (endo_test ${program})")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL endo_check_test_groups)

function(endo_test target)
  cmake_parse_arguments(ARG "GUI" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${target} ${sources})
  set_property(GLOBAL APPEND PROPERTY ENDO_TEST_PROGRAMS ${target})
  set_target_properties(${target} PROPERTIES ENDO_NO_FUZZ_COVERAGE ON)
  endo_moc_only_if_needed(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(ENDO_SANITIZE)
    target_link_libraries(${target} PRIVATE endo_test_sanitizer_options)
  endif()
  if(ARG_GUI)
    # main() builds a QApplication first (offscreen in CTest).
    target_link_libraries(${target} PRIVATE endo_test_main_gui)
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  # The test framework's headers and, in the GUI tests, Qt's are parsed once
  # for the program (or, with ENDO_PCH, once for every program) instead of
  # once for each of its files: they were about two thirds of the time a test
  # file took to compile.
  if(ENDO_PCH)
    endo_use_shared_pch(${target} endo_pch_test)
  else()
    set(pch <gtest/gtest.h> <gmock/gmock.h>)
    if(ARG_GUI)
      list(APPEND pch <QtWidgets/QtWidgets>)
    endif()
    target_precompile_headers(${target} PRIVATE ${pch})
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      # Without it clang writes the time into the precompiled header, and
      # ccache finds no compile that reads it the same as the cached one.
      target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
  endif()
  target_compile_definitions(${target} PRIVATE ENDO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # The cases are listed once, when the program is built: listing them at
  # each ctest run started every program once more under the sanitizers.
  gtest_discover_tests(${target}
    DISCOVERY_MODE POST_BUILD
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "${ENDO_TEST_ENV}" TIMEOUT 900 LABELS case)
  # The program's own entries: its quick tests in one process, each pattern
  # of those that run apart in a process of its own. A failing case is named
  # in the entry's output ("[  FAILED  ] Suite.Name"); scripts/run_test_program.py
  # runs what did not pass once more alone, so that a crash does not hide the
  # cases after it.
  set(apart ${ENDO_TESTS_APART_${target}})
  set(quick_filter "*")
  if(apart)
    list(JOIN apart ":" apart_filter)
    set(quick_filter "*-${apart_filter}")
  endif()
  add_test(NAME ${target} COMMAND ${ENDO_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/run_test_program.py
                                   $<TARGET_FILE:${target}> "${quick_filter}")
  set_tests_properties(${target} PROPERTIES ENVIRONMENT "${ENDO_TEST_ENV}" TIMEOUT ${ENDO_TEST_PROGRAM_TIMEOUT}
                                            LABELS program)
  foreach(pattern IN LISTS apart)
    add_test(NAME ${target}:${pattern} COMMAND ${ENDO_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/run_test_program.py
                                                $<TARGET_FILE:${target}> "${pattern}")
    set_tests_properties(${target}:${pattern} PROPERTIES ENVIRONMENT "${ENDO_TEST_ENV}"
                                                         TIMEOUT ${ENDO_TEST_PROGRAM_TIMEOUT} LABELS program)
  endforeach()
endfunction()

function(endo_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES ENDO_NO_FUZZ_COVERAGE ON)
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  endo_moc_only_if_needed(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  endo_use_shared_pch(${target} endo_pch_test)
endfunction()
