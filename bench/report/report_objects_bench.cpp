// Report objects: writing and reading view records (three text lines each)
// beside QDataStream doing the same fields, and display formatting of
// numbers beside QLocale.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QLocale>

#include "bench/short_run.h"
#include "platform/base/stream.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_view.h"

namespace {

// One pair of timed loops writes kRecords copies of a view's record to memory and reads them back;
// the other turns kNumbers values into text. BenchView adds only a class name and an empty Draw to
// TRMView, and MakeView gives both record benchmarks the same contents. RecordSize saves one
// record to learn its length, from which each side sizes its memory before writing. Results go to
// DoNotOptimize so that the work behind them is not dropped.
class BenchView : public TRMView {
 public:
  QString ClassName() const override { return QStringLiteral("TRMMemoView"); }
  void Draw(QPainter*) override {}
};

const int kRecords = endo::bench::FullOrShort(100000, 2000);

void MakeView(BenchView& v) {
  v.Name = QStringLiteral("Memo12");
  v.SetBounds(10, 20, 300, 40);
  v.Memo = QStringList{QStringLiteral("[Patient.\"Name\"]"), QStringLiteral("检查所见: [Findings]"),
                       QStringLiteral("Page [Page#] of [TotalPages]")};
  v.Tag = QStringLiteral("t");
}

// Bytes of one record, so that both sides write into memory reserved once.
int64_t RecordSize(BenchView& v) {
  TMemoryStream s;
  v.SaveToStream(s);
  return s.Size();
}

void BM_ViewRecordsWriteRead(benchmark::State& state) {
  BenchView source, target;
  MakeView(source);
  // One measured record stands for all of them because source does not change afterwards.
  // RecordSize returns int64_t, so the product is formed in 64 bits.
  const int64_t size = RecordSize(source) * kRecords;
  for (auto _ : state) {
    TMemoryStream s;
    s.SetSize(size);
    for (int i = 0; i < kRecords; ++i) source.SaveToStream(s);
    // Writing leaves the position behind the last record; reading has to start again at the first.
    s.SetPosition(0);
    // One target takes all the records, so constructing views is not part of the time.
    for (int i = 0; i < kRecords; ++i) target.LoadFromStream(s);
    benchmark::DoNotOptimize(target.Memo.size());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ViewRecordsWriteRead)->Unit(benchmark::kMillisecond);

// The same fields through QDataStream into a QByteArray.
void BM_QDataStreamWriteRead(benchmark::State& state) {
  BenchView v;
  MakeView(v);
  const int64_t size = RecordSize(v) * kRecords;
  for (auto _ : state) {
    QByteArray bytes;
    bytes.reserve(qsizetype(size) * 2);  // QDataStream keeps texts in UTF-16
    {
      QDataStream out(&bytes, QIODevice::WriteOnly);
      out.setByteOrder(QDataStream::LittleEndian);
      for (int i = 0; i < kRecords; ++i) {
        // QDataStream stores no field names, so the reading side must take the same types in the
        // same order. The two zero bytes are read back into b1 and b2 and dropped.
        out << v.Name << quint8(0) << quint8(0) << v.Left << v.Top << v.Width << v.Height << v.Flags;
        for (const TRMFrameLine* l : {&v.LeftLine, &v.TopLine, &v.RightLine, &v.BottomLine})
          out << quint8(l->Visible) << l->Style << l->Color << qint32(l->Width * 1000);
        out << v.LineKind << v.GapX << v.GapY << v.FillColor << v.BandAlign << v.Format << v.FormatStr << v.Memo
            << v.BeforePrintScript << v.AfterPrintScript << quint16(v.Visible) << v.Restrictions << v.Tag;
      }
    }
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    BenchView r;
    for (int i = 0; i < kRecords; ++i) {
      quint8 b1, b2, visible;
      // These locals must have exactly the widths written. Reading a 32-bit value here, for
      // example, would shift every field after it.
      quint16 visibleWord;
      qint32 width;
      in >> r.Name >> b1 >> b2 >> r.Left >> r.Top >> r.Width >> r.Height >> r.Flags;
      // The frame lines come in the order they were written: left, top, right, bottom.
      for (TRMFrameLine* l : {&r.LeftLine, &r.TopLine, &r.RightLine, &r.BottomLine}) {
        in >> visible >> l->Style >> l->Color >> width;
        l->Visible = visible;
        l->Width = float(width / 1000.0);
      }
      in >> r.LineKind >> r.GapX >> r.GapY >> r.FillColor >> r.BandAlign >> r.Format >> r.FormatStr >> r.Memo >>
          r.BeforePrintScript >> r.AfterPrintScript >> visibleWord >> r.Restrictions >> r.Tag;
    }
    benchmark::DoNotOptimize(r.Memo.size());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_QDataStreamWriteRead)->Unit(benchmark::kMillisecond);

const int kNumbers = endo::bench::FullOrShort(1000000, 10000);

void BM_FormatValueN82(benchmark::State& state) {
  QString text = QStringLiteral("Sum #N8.2"), formatStr;
  quint32 word = 0;
  // The suffix is parsed once, before the loop, so only the formatting itself is timed.
  RMParseFormatSuffix(text, formatStr, word);
  for (auto _ : state) {
    // The values run from 0 up to 999999 * 1.37 = 1369998.63 in a full run, so short and long
    // numbers are both covered. Wrapping each in a QVariant is part of the time.
    for (int i = 0; i < kNumbers; ++i) benchmark::DoNotOptimize(RMFormatValue(QVariant(i * 1.37), word, formatStr));
  }
  state.SetItemsProcessed(state.iterations() * kNumbers);
}
BENCHMARK(BM_FormatValueN82)->Unit(benchmark::kMillisecond);

void BM_QLocaleToString(benchmark::State& state) {
  // The C locale is named explicitly so that the machine's regional settings do not change the
  // output.
  const QLocale locale = QLocale::c();
  for (auto _ : state) {
    for (int i = 0; i < kNumbers; ++i) benchmark::DoNotOptimize(locale.toString(i * 1.37, 'f', 2));
  }
  state.SetItemsProcessed(state.iterations() * kNumbers);
}
BENCHMARK(BM_QLocaleToString)->Unit(benchmark::kMillisecond);

}  // namespace
