// Date-edit and pick-list costs against their plain counterparts in one run:
// reading 1,000,000 masked date texts against QDate::fromString of the same
// texts, and searching 10,000 pick-list entries by prefix against a loop of
// case-insensitive startsWith.
#include <benchmark/benchmark.h>

#include <QDate>
#include <QStringList>
#include <vector>

#include "bench/short_run.h"
#include "grid/editors/date_text.h"
#include "grid/editors/popup_lists.h"
#include "platform/core/format_settings.h"

namespace {

const int kTexts = endo::bench::FullOrShort(1000000, 10000);
const int kEntries = endo::bench::FullOrShort(10000, 1000);

// Built once, before either timed loop, so both readers get the same texts. The days repeat after
// 20,000, from 1990-01-01 to 2044-10-03, so all are valid dates.
const std::vector<QString>& Texts() {
  static const std::vector<QString> texts = [] {
    std::vector<QString> t;
    t.reserve(kTexts);
    QDate d(1990, 1, 1);
    for (int i = 0; i < kTexts; ++i) t.push_back(d.addDays(i % 20000).toString("yyyy-MM-dd"));
    return t;
  }();
  return texts;
}

void BM_TextToDateValue(benchmark::State& state) {
  // Set to fit the dashed texts before the timing starts. Here mm is the month, while Qt's pattern
  // below needs MM.
  endo::formats::SetShortDateFormat("yyyy-mm-dd");
  endo::formats::SetDateSeparator('-');
  const std::vector<QString>& texts = Texts();
  for (auto _ : state) {
    int valid = 0;
    for (const QString& t : texts) {
      QString text = t;
      // Starts null for each text, so a text that yields no date cannot be counted through the
      // value of the one before.
      QVariant value;
      TextToDateValue("YYYY/MM/DD", text, true, value, false, false);
      valid += value.isNull() ? 0 : 1;
    }
    benchmark::DoNotOptimize(valid);
  }
}
BENCHMARK(BM_TextToDateValue)->Unit(benchmark::kMillisecond);

void BM_QDateFromString(benchmark::State& state) {
  const std::vector<QString>& texts = Texts();
  for (auto _ : state) {
    int valid = 0;
    for (const QString& t : texts) valid += QDate::fromString(t, "yyyy-MM-dd").isValid() ? 1 : 0;
    benchmark::DoNotOptimize(valid);
  }
}
BENCHMARK(BM_QDateFromString)->Unit(benchmark::kMillisecond);

// The numbers are padded to five digits, as in "Entry 00042 of the list", so list order is also
// text order.
const QStringList& Entries() {
  static const QStringList entries = [] {
    QStringList l;
    for (int i = 0; i < kEntries; ++i) l << QString("Entry %1 of the list").arg(i, 5, 10, QChar('0'));
    return l;
  }();
  return entries;
}

// Chosen for different search lengths. Among 10,000 entries the first hits are at 0, 5000 and
// 9999; "entry 1" finds none, as each number starts with 0, and neither does "nothing", so both go
// through the whole list.
const QStringList kPrefixes = {"entry 00", "ENTRY 05", "entry 09999", "entry 1", "nothing"};

void BM_FindStringIndexPartial(benchmark::State& state) {
  const QStringList& entries = Entries();
  for (auto _ : state)
    for (const QString& p : kPrefixes) benchmark::DoNotOptimize(FindStringIndex(entries, p, loPartialKey));
}
BENCHMARK(BM_FindStringIndexPartial);

void BM_StartsWithLoop(benchmark::State& state) {
  const QStringList& entries = Entries();
  for (auto _ : state)
    for (const QString& p : kPrefixes) {
      // Stays -1 without a hit; otherwise the loop stops at the first match, so its cost grows
      // with the position of the hit.
      int found = -1;
      for (int i = 0; i < entries.size(); ++i)
        if (entries[i].startsWith(p, Qt::CaseInsensitive)) {
          found = i;
          break;
        }
      benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_StartsWithLoop);

}  // namespace

BENCHMARK_MAIN();
