#pragma once
// How deep the readers of typed expressions nest: the report language's
// expressions and scripts, and data-set filters. Real text stays far below
// it; it keeps the recursive readers and evaluators well inside a thread's
// stack, also in the sanitizer build.
namespace endo {

inline constexpr int kMaxExpressionNesting = 256;

}  // namespace endo
