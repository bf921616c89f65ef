# The tests of a program that run apart from the program's other tests (see
# endo_test in cmake/Endo.cmake): ENDO_TESTS_APART_<program> lists GoogleTest
# patterns, each run as a ctest entry <program>:<pattern> in a process of its
# own. Those listed are the slow ones (tens of seconds: kill-and-restart
# tables, tables that call other programs), so that ctest spreads them over
# the processors instead of queueing them behind the program's quick tests.

# Kill-and-restart tables of the stores, the disk-full table and the picture
# folder on a disk of its own (a child process per row).
set(ENDO_TESTS_APART_test_app_data "StoreKill.*" "DiskFull.*" "PictureDisk.*")
# Recordings killed midway and played back; a minute's recording of a
# source of a long latency on a busy machine; the camcorder's, the sound's
# and the grabbers' recordings (5, 4 and 3 minutes at a load of 30, two
# thirds of the program's time).
set(ENDO_TESTS_APART_test_capture_video "KilledRecording.*" "RealSoundFixture.ASourceOfALongLatency*" "DVFixture.*"
    "SoundFixture.*" "GrabberFixture.*")

# ENDO_TESTS_SERIAL_<program> lists patterns that run apart as well, each
# with no other entry of the run beside it (RUN_SERIAL): cases that measure
# wall time against a sound server and a player of their own, which a
# machine busy with the rest of the suite starves. They tell when their
# player or the machine did not keep up.
# The A/V marks (sound edges against picture edges, the picture's start at
# the confirmation), the tone beside the picture with no gap, and a clip's
# tone played as long as the clip.
set(ENDO_TESTS_SERIAL_test_capture_video "MarkFixture.*"
    "RealSoundFixture.RecordsTheToneBesideThePictureAtTheChosenLevel" "PlayerSoundFixture.*")
# ENDO_TESTS_ALONE_<program> lists patterns that run apart as well, and in a
# process of their own under ThreadSanitizer too (scripts/tsan.sh): cases
# that cannot run after what an earlier case of their process did (a step
# the process takes once). Beside the others such a case skips itself with a
# reason that says it "depends on an earlier case", which fails the entry
# (scripts/run_test_program.py).
# The capture layer's start-up pass, run once per process at the first idle
# moment.
set(ENDO_TESTS_ALONE_test_capture_video "CapDevices.StartupPassStartsPreviewOnceAtFirstIdle")
# Files cut at every length.
set(ENDO_TESTS_APART_test_image_io "CutFiles.*" "MetafileImportTest.*Inkscape*")
# Tables that start the office suite.
set(ENDO_TESTS_APART_test_grid_exchange "GridExchangeReadersTest.LibreOffice*")
set(ENDO_TESTS_APART_test_platform_richtext "Rtf.OfficeSuiteReadsOurRtf")

# ENDO_TEST_TIMEOUT_<program>: the seconds each entry of a program may take
# when the common bound (ENDO_TEST_PROGRAM_TIMEOUT, cmake/Endo.cmake) is too
# short for it on a machine busy on every core. The bound is only for a
# program that hangs.
# Picture files written and read through the reference tools (17 minutes at
# a load of 30), and the capture component's cases, each with a graph
# started and stopped in real time (21 minutes in one process at that load
# before its longest suites ran apart).
set(ENDO_TEST_TIMEOUT_test_image_formats 3600)
set(ENDO_TEST_TIMEOUT_test_capture_video 3600)

# ENDO_TEST_CASE_TIMEOUT_<program>: the seconds a single case of a program
# may take in its entries when the common bound (ENDO_TEST_CASE_TIMEOUT,
# cmake/Endo.cmake) is too short for it on a busy machine; past it the case
# is stopped as hung. The two programs whose entries have an hour (above):
# the capture component's cases start and stop graphs in real time and take
# minutes on a busy machine; a case of theirs has as long as a case run on
# its own (900 s, endo_test).
set(ENDO_TEST_CASE_TIMEOUT_test_image_formats 900)
set(ENDO_TEST_CASE_TIMEOUT_test_capture_video 900)
