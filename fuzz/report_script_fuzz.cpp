// fuzz-deps: endo_report_grid_print endo_report_preview endo_report_generate
// Report scripts: compiled, and when they compile, run for a bounded number
// of steps.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "report/expr/rm_interpreter.h"

namespace {

// Enough steps for every seed; an endless loop ends with EScriptError.
constexpr long long kMaxSteps = 2000;

endo::fuzz::Seeds MakeSeeds() {
  return {{"assign", "begin\n  a := 1;\n  b := a + 2 * 3;\n  if b > 5 then c := 'big' else c := 'small';\nend"},
          {"loop", "i := 0;\nwhile i < 10 do\nbegin\n  i := i + 1;\nend;\nrepeat i := i - 1 until i = 0;"},
          {"labels", "n := 3;\nagain:\nn := n - 1;\nif n > 0 then goto again;\n"},
          {"for", "for i := 1 to 5 do s := s + STR(i);\ncase i of 1: a := 1; end;"},
          {"broken", "begin\n if then := ;\n end end"}};
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QStringList source =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).split('\n');
  TRMInterpretator script;
  script.SetMaxSteps(kMaxSteps);
  QStringList code, errors;
  try {
    script.CompileScript(source, code, errors);
    if (errors.isEmpty()) script.RunScript(code);
  } catch (const Exception&) {
    // Scripts that cannot be compiled or run are reported.
  }
  return 0;
}
