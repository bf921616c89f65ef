// Evaluating a typical report expression, as every memo of every printed
// band does: a field-based condition, arithmetic and text concatenation.
#include <benchmark/benchmark.h>

#include "bench/short_run.h"
#include "report/expr/rm_parser.h"
#include "report/expr/rm_variables.h"

namespace {

// With the Fee of 120.5 that MakeFields sets, the condition is 126.525 > 100, so the result is the
// fee text and not the name and sex. Rounding the product with 105 and then dividing by 100 is
// what leaves two decimals.
const QString kExpression =
    QStringLiteral("IF([Fee] * 1.05 > 100, '费用: ' + STR(ROUND([Fee] * 105) / 100), [Name] + ' (' + [Sex] + ')')");

TRMVariables MakeFields() {
  TRMVariables v;
  v.SetVariable(QStringLiteral("Fee"), 120.5);
  v.SetVariable(QStringLiteral("Name"), QStringLiteral("张三"));
  v.SetVariable(QStringLiteral("Sex"), QStringLiteral("男"));
  return v;
}

void BM_EvaluateTypicalExpression(benchmark::State& state) {
  TRMVariables fields = MakeFields();
  TRMParser parser;
  // The callback keeps a reference to fields, so fields is declared before the parser and outlives
  // it.
  parser.OnValue = [&fields](const QString& name, QVariant& value) { value = fields.GetVariable(name); };
  for (auto _ : state) benchmark::DoNotOptimize(parser.Evaluate(kExpression));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateTypicalExpression)
    ->Iterations(endo::bench::FullOrShort(1000000, 1000))
    ->Unit(benchmark::kMicrosecond);

void BM_CalcCompiledExpression(benchmark::State& state) {
  TRMVariables fields = MakeFields();
  TRMParser parser;
  parser.OnValue = [&fields](const QString& name, QVariant& value) { value = fields.GetVariable(name); };
  // The text is turned into postfix once, before timing starts, so the loop times CalcPostfix
  // alone, beside Evaluate on the raw text in BM_EvaluateTypicalExpression.
  const QString postfix = parser.ToPostfix(kExpression);
  for (auto _ : state) benchmark::DoNotOptimize(parser.CalcPostfix(postfix));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CalcCompiledExpression)
    ->Iterations(endo::bench::FullOrShort(1000000, 1000))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
