# The entries of a test program's single cases (label "case"), one per case,
# named as the case (Suite.Name), for `ctest -L case -R Name` (./test.sh -R
# Name). Included by cmake/Endo.cmake (endo_test), and by the tests of the
# test runner (scripts/test_runner_scripts.py), which make the entries of a
# fake program with it. Needs ENDO_PYTHON and ENDO_TEST_ENV.
#
# Each case runs through scripts/run_test_program.py, as the program's own
# entries do: ctest kills an entry at its time limit without a word, and a
# case that hangs would end "***Timeout" with no case named; the runner stops
# it a margin before the limit and names it ("[  FAILED  ] Suite.Name (hung:
# ...)", the lines test.sh lists). The runner stands before the program in
# each entry's command as the program's launcher (the target's
# CROSSCOMPILING_EMULATOR, which GoogleTest's discovery puts before the
# program, in the entries and in its listing of the cases).
include(GoogleTest)

# The seconds a single case may take: its entry's time limit, and the
# bound of the case in it.
if(NOT DEFINED ENDO_TEST_CASE_ENTRY_TIMEOUT)
  set(ENDO_TEST_CASE_ENTRY_TIMEOUT 900)
endif()
get_filename_component(ENDO_TEST_RUNNER ${CMAKE_CURRENT_LIST_DIR}/../scripts/run_test_program.py ABSOLUTE)

function(endo_case_entries target)
  set(timeout ${ENDO_TEST_CASE_ENTRY_TIMEOUT})
  set_target_properties(
    ${target} PROPERTIES CROSSCOMPILING_EMULATOR
                         "${ENDO_PYTHON};${ENDO_TEST_RUNNER};--case-timeout;${timeout};--entry-timeout;${timeout}")
  # The cases are listed once, when the program is built: listing them at
  # each ctest run started every program once more under the sanitizers.
  gtest_discover_tests(${target}
    DISCOVERY_MODE POST_BUILD
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "${ENDO_TEST_ENV}" TIMEOUT ${timeout} LABELS case)
endfunction()
