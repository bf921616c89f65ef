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
# source of a long latency on a busy machine.
set(ENDO_TESTS_APART_test_capture_video "KilledRecording.*" "RealSoundFixture.ASourceOfALongLatency*")
# Files cut at every length.
set(ENDO_TESTS_APART_test_image_io "CutFiles.*" "MetafileImportTest.*Inkscape*")
# Tables that start the office suite.
set(ENDO_TESTS_APART_test_grid_exchange "GridExchangeReadersTest.LibreOffice*")
set(ENDO_TESTS_APART_test_platform_richtext "Rtf.OfficeSuiteReadsOurRtf")
