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
#   One GoogleTest executable made of every .cpp in the calling folder, with
#   each test registered in CTest. GUI tests run on the offscreen platform.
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
endfunction()

# The environment of every test. gtest_discover_tests flattens a list given
# as a property, so it holds one variable only; sanitizer options are compiled
# into the test programs (tests/support/sanitizer_options.cpp).
set(ENDO_TEST_ENV "QT_QPA_PLATFORM=offscreen")

function(endo_test target)
  cmake_parse_arguments(ARG "GUI" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${target} ${sources})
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
  target_compile_definitions(${target} PRIVATE ENDO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${ENDO_TEST_ENV}" TIMEOUT 300)
endfunction()

function(endo_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
