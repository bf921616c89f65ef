// fuzz-deps: endo_report_designer endo_report_preview endo_report_generate
// Text typed into the object inspector, read back by every kind of row
// (integer, number, boolean, colour, enumeration with and without values,
// date): a value or a conversion error, and the process-wide date format is
// the same afterwards.
#include <QApplication>
#include <cstddef>
#include <cstdint>

#include "platform/base/exception.h"
#include "platform/core/format_settings.h"
#include "report/designer/rm_insp_form.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TRMInspForm* insp = [] {
    auto* form = new TRMInspForm(nullptr);
    auto names = std::make_shared<QStringList>(QStringList{"psSolid", "psDash", "psDouble"});
    const QVariant values = QVariantList{0, 1, 7};
    for (quint16 kind : {quint16(rmpkInteger), quint16(rmpkFloat), quint16(rmpkBoolean), quint16(rmpkColor),
                         quint16(rmpkText), quint16(rmpkDate), quint16(rmpkPageUnits | rmpkFloat)})
      form->AddProperty(QStringLiteral("P") + QString::number(kind), QVariant(), {}, {}, nullptr, kind);
    form->AddProperty(QStringLiteral("Values"), QVariant(), {}, values, names, rmpkEnum);
    form->AddProperty(QStringLiteral("Names"), QVariant(), {}, {}, names, rmpkEnum);
    return form;
  }();
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString format = endo::formats::ShortDateFormat();
  for (int row = 0; row < insp->RowCount(); ++row) {
    insp->Properties[size_t(row)].second->ValueText = text;
    try {
      const QVariant v = insp->RowValue(row);
      if ((insp->RowKind(row) & rmpkInteger) && v.toLongLong() != qint64(qint32(v.toLongLong()))) __builtin_trap();
    } catch (const EConvertError&) {
    }
    if (endo::formats::ShortDateFormat() != format) __builtin_trap();
  }
  return 0;
}
