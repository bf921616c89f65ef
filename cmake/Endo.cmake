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
#     which ctest then spreads over the processors; those that measure wall
#     time run with no other entry beside them; those that cannot run after
#     what an earlier case of the process did). ./test.sh runs these:
#     each test process costs seconds of start-up under the sanitizers. A
#     test that fails there runs again alone (scripts/run_test_program.py),
#     to tell a broken case from one that fails only after the cases before
#     it; the entry fails either way.
#   - label "case": one entry per test case, named as the case
#     (Suite.Name), for `ctest -L case -R Name` (./test.sh -R Name), run
#     through scripts/run_test_program.py as well, which names a case that
#     hangs (cmake/test_cases.cmake).
#   Each pattern of a filter must choose a test, or the entry fails; a
#   program named in cmake/test_groups.cmake that no endo_test makes stops
#   the configuration.
#
# endo_bench(<target> SOURCES ... DEPS ...)
#   One Google Benchmark program. With the tests, a program named bench_* is
#   also an entry bench:<target> (labels "program" and "bench") that runs each
#   of its benchmarks shortly, at its short sizes (bench/short_run.h), without
#   printer queues and, when it links the report or application rooms, with
#   them (scripts/run_bench_program.py), so that a program that does not end
#   with status 0 within the run's time, that leaves a benchmark it lists
#   without a result or whose benchmark reports an error (a failed check,
#   SkipWithError) fails the test run.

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

# What starts a thread in a source: the standard library's threads and
# asynchronous calls, Qt's threads, pools and concurrent runs, POSIX threads.
set(ENDO_THREAD_START_REGEX
    "std::(j?thread|async)|QThread|QtConcurrent|QRunnable|pthread_create")

# Finds, once, the libraries of the tree made so far (every folder's, made
# by endo_library or not) whose sources start a thread
# (ENDO_THREAD_START_REGEX), and their folders: global property
# ENDO_THREADED_FOLDERS. The rooms' folders come
# before the tests' (CMakeLists.txt). Read from the sources, not from a list,
# so that a room that starts its first thread is not left out.
function(endo_find_threaded_libraries)
  get_property(done GLOBAL PROPERTY ENDO_THREADED_FOLDERS_FOUND)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY ENDO_THREADED_FOLDERS_FOUND ON)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders dir)
    get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subdirectories})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$")
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      foreach(source IN LISTS sources)
        if(NOT IS_ABSOLUTE ${source})
          set(source ${dir}/${source})
        endif()
        if(source MATCHES "\\.(cpp|h)$" AND EXISTS ${source})
          file(STRINGS ${source} start REGEX "${ENDO_THREAD_START_REGEX}" LIMIT_COUNT 1)
          if(start)
            file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
            set_property(GLOBAL APPEND PROPERTY ENDO_THREADED_FOLDERS ${folder})
            break()
          endif()
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()

# Whether the test program of the calling folder runs under
# ThreadSanitizer, into <out>: when the room it tests (tests/<room>, or a
# room above it: tests/image/io/direct_show tests image/io) has a library
# whose sources start a thread. Programs of other rooms reach those threads
# only through the threaded room's interface, which its own program runs
# there; nearly every program links a threaded library somewhere below it
# (the image core's worker pool), and the whole tree under the sanitizer
# would cost the run more than all the rest of it.
function(endo_test_runs_threads out)
  endo_find_threaded_libraries()
  get_property(folders GLOBAL PROPERTY ENDO_THREADED_FOLDERS)
  set(${out} OFF PARENT_SCOPE)
  file(RELATIVE_PATH room ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  while(room AND NOT room STREQUAL ".")
    if(room IN_LIST folders)
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
    get_filename_component(room ${room} DIRECTORY)
  endwhile()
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
# apart, may take, in seconds (a single case has ENDO_TEST_CASE_ENTRY_TIMEOUT,
# cmake/test_cases.cmake); a program of
# cmake/test_groups.cmake may have more (ENDO_TEST_TIMEOUT_<program>). The
# runner of the entry knows it too: a twentieth of it before the end (90 s of
# 1800) it stops the case still running, names it as failed and ends with its
# summary, where ctest would kill it without a word.
set(ENDO_TEST_PROGRAM_TIMEOUT 1800)
# The longest a single case may go without a result in those entries, in
# seconds: past it the case hangs; scripts/run_test_program.py stops its
# process, names it as failed and runs the cases after it. Well under the
# entry's bound, so that a hung case leaves time for the rest; a program of
# cmake/test_groups.cmake may have more (ENDO_TEST_CASE_TIMEOUT_<program>).
set(ENDO_TEST_CASE_TIMEOUT 600)
find_program(ENDO_PYTHON NAMES python3 HINTS /usr/bin)
include(${CMAKE_CURRENT_LIST_DIR}/test_groups.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/test_cases.cmake)

# Stops the configuration when a hand-kept list <prefix><program> of <file>
# names a program that is not among those the global property <programs>
# holds (renamed, say): its entries would lose the list without a word.
function(endo_check_program_lists prefix programs file)
  get_property(known GLOBAL PROPERTY ${programs})
  get_cmake_property(variables VARIABLES)
  list(FILTER variables INCLUDE REGEX "^${prefix}")
  foreach(variable IN LISTS variables)
    string(REGEX REPLACE "^${prefix}" "" program "${variable}")
    if(NOT program IN_LIST known)
      message(FATAL_ERROR "${file}: ${variable} names no such program (${program})")
    endif()
  endforeach()
endfunction()

# The programs of cmake/test_groups.cmake, once every folder has made its
# targets; the list of the threaded rooms' test programs; and the tests of
# the runners of the test and benchmark programs
# (scripts/test_runner_scripts.py: fake programs that crash at exit after a
# long run, end the process with status 0 in a case or a benchmark, or whose
# benchmark reports an error fail their entries).
function(endo_check_test_groups)
  if(ENDO_TESTS)
    endo_check_program_lists(ENDO_TESTS_APART_ ENDO_TEST_PROGRAMS cmake/test_groups.cmake)
    endo_check_program_lists(ENDO_TESTS_SERIAL_ ENDO_TEST_PROGRAMS cmake/test_groups.cmake)
    endo_check_program_lists(ENDO_TESTS_ALONE_ ENDO_TEST_PROGRAMS cmake/test_groups.cmake)
    endo_check_program_lists(ENDO_TEST_TIMEOUT_ ENDO_TEST_PROGRAMS cmake/test_groups.cmake)
    endo_check_program_lists(ENDO_TEST_CASE_TIMEOUT_ ENDO_TEST_PROGRAMS cmake/test_groups.cmake)
    # The test programs of the threaded rooms, one "<target> <program file>
    # [<pattern run alone>...]" a line, for scripts/tsan.sh.
    get_property(threaded GLOBAL PROPERTY ENDO_THREADED_TEST_PROGRAMS)
    set(lines "")
    foreach(program IN LISTS threaded)
      list(JOIN ENDO_TESTS_ALONE_${program} " " alone)
      string(STRIP "${program} $<TARGET_FILE:${program}> ${alone}" line)
      string(APPEND lines "${line}\n")
    endforeach()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/threaded_test_programs.txt CONTENT "${lines}")
    add_test(NAME scripts:runners COMMAND ${ENDO_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/test_runner_scripts.py)
    set_tests_properties(scripts:runners PROPERTIES TIMEOUT 300 LABELS scripts)
  endif()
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
  # One entry per case (cmake/test_cases.cmake).
  endo_case_entries(${target})
  # The program's own entries: its quick tests in one process, each pattern
  # of those that run apart in a process of its own. A failing case is named
  # in the entry's output ("[  FAILED  ] Suite.Name"); scripts/run_test_program.py
  # runs what did not pass once more alone, so that a crash does not hide the
  # cases after it.
  # The programs of the threaded rooms are labelled "threads" as well, and
  # listed for scripts/tsan.sh (endo_check_test_groups).
  endo_test_runs_threads(threaded)
  set(labels program)
  if(threaded)
    list(APPEND labels threads)
    set_property(GLOBAL APPEND PROPERTY ENDO_THREADED_TEST_PROGRAMS ${target})
  endif()
  set(timeout ${ENDO_TEST_PROGRAM_TIMEOUT})
  if(ENDO_TEST_TIMEOUT_${target})
    set(timeout ${ENDO_TEST_TIMEOUT_${target}})
  endif()
  set(case_timeout ${ENDO_TEST_CASE_TIMEOUT})
  if(ENDO_TEST_CASE_TIMEOUT_${target})
    set(case_timeout ${ENDO_TEST_CASE_TIMEOUT_${target}})
  endif()
  set(serial ${ENDO_TESTS_SERIAL_${target}})
  set(apart ${ENDO_TESTS_APART_${target}} ${serial} ${ENDO_TESTS_ALONE_${target}})
  set(quick_filter "*")
  if(apart)
    list(JOIN apart ":" apart_filter)
    set(quick_filter "*-${apart_filter}")
  endif()
  add_test(NAME ${target} COMMAND ${ENDO_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/run_test_program.py
                                   --case-timeout ${case_timeout} --entry-timeout ${timeout}
                                   $<TARGET_FILE:${target}> "${quick_filter}")
  set_tests_properties(${target} PROPERTIES ENVIRONMENT "${ENDO_TEST_ENV}" TIMEOUT ${timeout} LABELS "${labels}")
  foreach(pattern IN LISTS apart)
    add_test(NAME ${target}:${pattern} COMMAND ${ENDO_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/run_test_program.py
                                                --case-timeout ${case_timeout} --entry-timeout ${timeout}
                                                $<TARGET_FILE:${target}> "${pattern}")
    set_tests_properties(${target}:${pattern} PROPERTIES ENVIRONMENT "${ENDO_TEST_ENV}"
                                                         TIMEOUT ${timeout} LABELS "${labels}")
    if(pattern IN_LIST serial)
      set_tests_properties(${target}:${pattern} PROPERTIES RUN_SERIAL ON)
    endif()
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
  # In the sanitizer tree the programs leave out the leaks of system
  # libraries as the tests do, so that their short runs fail on ours.
  if(ENDO_SANITIZE AND TARGET endo_test_sanitizer_options)
    target_link_libraries(${target} PRIVATE endo_test_sanitizer_options)
  endif()
  if(ENDO_TESTS AND target MATCHES "^bench_")
    # The programs of the rooms that reach the printers run with printer
    # queues as well.
    set(options)
    if(ARG_DEPS MATCHES "endo_report|endo_app")
      list(APPEND options --prints)
    endif()
    foreach(expression IN LISTS ENDO_BENCH_SWEEP_LEAVE_OUT_${target})
      list(APPEND options --leave-out ${expression})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY ENDO_BENCH_PROGRAMS ${target})
    add_test(NAME bench:${target} COMMAND ${ENDO_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/run_bench_program.py
                                          ${options} $<TARGET_FILE:${target}> ${ENDO_BENCH_CUPS_DIR})
    set_tests_properties(bench:${target} PROPERTIES ENVIRONMENT "${ENDO_BENCH_SWEEP_ENV}"
                                                    TIMEOUT ${ENDO_BENCH_SWEEP_TIMEOUT} LABELS "program;bench"
                                                    FIXTURES_REQUIRED endo_bench_print_server)
  endif()
endfunction()

# The folder of the benchmark entries' print server (bench/CMakeLists.txt).
set(ENDO_BENCH_CUPS_DIR ${CMAKE_BINARY_DIR}/bench-cups)
# The longest one program's short runs may take, in seconds.
set(ENDO_BENCH_SWEEP_TIMEOUT 600)
# The short runs' inputs and iterations are small (ENDO_BENCH_SHORT=1, set by
# scripts/run_bench_program.py; bench/short_run.h): they look for crashes and
# ends other than status 0, not for figures.
set(ENDO_BENCH_SWEEP_ENV "QT_QPA_PLATFORM=offscreen")

# Links <target> to the X client library where it is installed, and then
# defines ENDO_HAVE_XCB=1 for its sources (<scope> PUBLIC: for its users' as
# well). Nothing where the library is missing: the window system's own
# answers (where a window stands) are then not asked for.
function(endo_use_xcb target scope)
  find_library(ENDO_XCB_LIBRARY xcb)
  find_path(ENDO_XCB_INCLUDE_DIR xcb/xcb.h)
  if(ENDO_XCB_LIBRARY AND ENDO_XCB_INCLUDE_DIR)
    target_include_directories(${target} PRIVATE ${ENDO_XCB_INCLUDE_DIR})
    target_link_libraries(${target} PRIVATE ${ENDO_XCB_LIBRARY})
    target_compile_definitions(${target} ${scope} ENDO_HAVE_XCB=1)
  endif()
endfunction()
