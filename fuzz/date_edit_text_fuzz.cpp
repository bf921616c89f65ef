// fuzz-deps: endo_grid_exchange
// Text typed or pasted into a date edit and edit masks a form gives: the
// parts read from the masked text, completion, stepping of every part, and
// the mask turned into an input mask. Reading never raises but the date
// and time encode errors; a completed date is always a real date; a stepped
// date never names a day its month does not have.
#include <QCoreApplication>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "grid/editors/date_text.h"
#include "grid/editors/db_edit.h"
#include "platform/base/exception.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  return {{"date.txt", "2024-05-06"},
          {"blank.txt", "    -  -  "},
          {"bad.txt", "2024-13-31"},
          {"time.txt", "25:61:99"},
          {"mask.txt", "!9999/99/99;1; "}};
}

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "broken: %s\n", what);
    abort();
  }
}

void CheckRefusal(const EConvertError& e) {
  const QString m = QString::fromUtf8(e.what());
  Check(m == "Invalid argument to date encode" || m == "Invalid argument to time encode", "an unexpected refusal");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) return 0;  // an edit's text is short
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  for (const char* picture : {"YYYY/MM/DD", "DD/MM/YY", "MM/DD/YYYY"}) {
    QString t = text;
    QVariant value;
    try {
      TextToDateValue(picture, t, true, value, true, false);
    } catch (const EConvertError& e) {
      CheckRefusal(e);
    }
    t = text;
    TextToDateValue(picture, t, true, value, false, true);
    Check(value.isNull() || value.toDateTime().date().isValid(), "a completed date is no date");
    for (int pos = 1; pos <= 10; ++pos) {
      for (bool up : {true, false}) {
        QString stepped;
        int p = pos, len = 0;
        StepPicturePart(text, picture, up, stepped, len, p);
        if (len == 0) continue;
        Check(p >= 1 && p + len - 1 <= int(QString(picture).size()), "a part outside the picture");
        int day = 0, year = 0, month = 0;
        ExtractDateParts(picture, stepped, day, year, month);
        if (year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1)
          Check(day <= MonthLength(year, month), "a stepped date names a missing day");
      }
    }
  }
  QString t = text;
  QVariant value;
  try {
    TextToTimeValue("HH:NN:SS", t, false, value, true);
  } catch (const EConvertError& e) {
    CheckRefusal(e);
  }
  t = text;
  TextToTimeValue("HH:NN:SS", t, true, value, false);
  (void)QtInputMaskOf(text);
  (void)MaskBlankOf(text);
  return 0;
}
