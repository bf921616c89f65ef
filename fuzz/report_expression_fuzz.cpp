// fuzz-deps: endo_report_grid_print endo_report_preview endo_report_generate
// Report expressions: infix text to postfix, postfix evaluated, with names
// and function calls answered by the harness.
#include <QString>
#include <QVariant>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "report/expr/rm_parser.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  return {{"arith", "(1 + 2) * 3 - 4 / 2 mod 3"},
          {"compare", "3 = 1 + 2 and not (2 > 3) or 'a' <> 'b'"},
          {"calls", "IF([Patient.Age] >= 18, COPY('adult person', 1, 5), 'child') + STR(SUM(Price, 2))"},
          {"strings", "'it''s' + \"double\" + [Name] + #2024-01-02#"},
          {"unbalanced", "((1 + 2) * FRAC(3.75"}};
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRMParser parser;
  parser.OnValue = [](const QString& name, QVariant& value) { value = name.size(); };
  parser.OnFunctionCall = [](const QString&, const QVariant& p1, const QVariant&, const QVariant&, QVariant& value) {
    value = p1;
  };
  try {
    parser.Evaluate(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  } catch (const Exception&) {
    // Malformed expressions are reported.
  }
  return 0;
}
