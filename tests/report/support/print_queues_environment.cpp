// Every test of the report engine starts on a print system without queues, so
// that the queues of the machine running the tests change nothing; tests of
// printers install the queues they need.
#include <gtest/gtest.h>

#include "tests/report/support/fake_print_queues.h"

namespace {

class NoPrintQueues : public ::testing::Environment {
 public:
  void SetUp() override { endo::report::RMSetPrintQueues(std::make_unique<endo::report::test::FakePrintQueues>()); }
};

[[maybe_unused]] ::testing::Environment* const kNoPrintQueues = ::testing::AddGlobalTestEnvironment(new NoPrintQueues);

}  // namespace
