/*
 * Turns script values into field types and display text, makes report views and data sets, and
 * resolves names against the report being generated. For a formatted expression,
 * RMParseFormatSuffix cuts the suffix off and yields a format word and string, which RMFormatValue
 * then applies to the evaluated value. Much of the code reads shared globals such as
 * RMCurrentObject, RMCurrentBand and RMActiveReport, so its results depend on what is being
 * printed at the time of the call. Failures in the view factory and in expressions are also left
 * in RMErrorFlag and RMErrorMessage. Built-in view classes must be registered before
 * RMCreateViewByType is asked for them.
 */
#include "report/model/rm_engine_helpers.h"

#include <QHash>
#include <QLocale>
#include <QPainter>
#include <cmath>

#include "platform/core/color.h"
#include "platform/core/format_settings.h"
#include "report/expr/rm_identity_cache.h"
#include "report/expr/rm_tables.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_page.h"
#include "report/model/rm_prepared_pages.h"
#include "report/model/rm_registries.h"
#include "report/model/rm_report.h"
#include "report/model/rm_view.h"

namespace endo::report {

namespace {
// Null is written without quotes so that it can be told from the text 'Null'. Being noreturn, it
// may end a catch block in functions that must return a value.
[[noreturn]] void CannotConvert(const QVariant& value, const char* to) {
  throw EVariantError("Could not convert variant " +
                      (IsNull(value) ? std::string("Null") : "'" + ToText(value).toStdString() + "'") + " into type (" +
                      to + ")");
}
}  // namespace

// Tries the exact routes first and goes through a double only for what remains, such as fractions
// and numeric text.
qint64 VariantToInt(const QVariant& Value) {
  if (IsNull(Value)) CannotConvert(Value, "Integer");
  // True is -1, not 1, so callers should test the result against zero, as BooleanText does.
  if (Value.typeId() == QMetaType::Bool) return Value.toBool() ? -1 : 0;
  // Whole numbers skip the double, which holds integers exactly only up to 2^53.
  if (IsWholeNumber(Value)) return Value.toLongLong();
  double d = 0;
  // The error is caught and raised again so that its message names the target type, Integer.
  try {
    d = ToDouble(Value);
  } catch (const EVariantError&) {
    CannotConvert(Value, "Integer");
  }
  // Written as a negated "less than" so that NaN, which fails every comparison, is refused too.
  // The bound lies just below 2^63 (about 9.22e18), which keeps the cast below defined.
  if (!(std::fabs(d) < 9.2e18)) CannotConvert(Value, "Integer");
  // With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  return qint64(std::nearbyint(d));  // halves to even
}

double VariantToDouble(const QVariant& Value) {
  try {
    return ToDouble(Value);
  } catch (const EVariantError&) {
    CannotConvert(Value, "Double");
  }
}

bool VariantToBool(const QVariant& Value) {
  if (IsNull(Value)) CannotConvert(Value, "Boolean");
  if (Value.typeId() == QMetaType::Bool) return Value.toBool();
  // The two words are tried before the number conversion, with blanks around them and case
  // ignored. Other text has to pass as a number, and nonzero then means true.
  if (IsText(Value)) {
    const QString t = Value.toString().trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
  }
  try {
    return ToDouble(Value) != 0;
  } catch (const EVariantError&) {
    CannotConvert(Value, "Boolean");
  }
}

// Cuts at each break found, so inner empty lines are kept: "a", LF, LF, "b" gives "a", "" and "b".
QStringList TextToLines(const QString& Text) {
  QStringList lines;
  int start = 0;
  const int n = int(Text.size());
  for (int i = 0; i < n; ++i) {
    const QChar c = Text[i];
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
    lines.append(Text.mid(start, i - start));
    // Steps over the LF of a CR LF pair. Otherwise the pair would count as two breaks and add an
    // empty line.
    if (c == QLatin1Char('\r') && i + 1 < n && Text[i + 1] == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  // After a final break start equals n, so nothing is added; the same test leaves empty text
  // without a line.
  if (start < n) lines.append(Text.mid(start));
  return lines;
}

// The initialiser saves the old version before the body overwrites it. Nested scopes therefore
// unwind correctly, also when an exception leaves them.
ScopedStreamVersion::ScopedStreamVersion(quint8 Version) : saved_(RMStreamVersion) { RMStreamVersion = Version; }
ScopedStreamVersion::~ScopedStreamVersion() { RMStreamVersion = saved_; }

}  // namespace endo::report

using endo::report::ToText;

// --- units ---------------------------------------------------------------------

void RMRepeatChar(QChar Ch, int Count, QString& Text) {
  // A zero or negative Count leaves Text as it is.
  if (Count > 0) Text += QString(Count, Ch);
}

// --- formatting ----------------------------------------------------------------

namespace {

// The machine's separators, read once.
QChar LocaleDecimalSeparator() {
  // Kept for the life of the process, so a later change of the system locale has no effect here.
  // Only the first character of the locale's separator is used.
  static const QChar c = [] {
    const QString s = QLocale::system().decimalPoint();
    return s.isEmpty() ? QLatin1Char('.') : s.at(0);
  }();
  return c;
}
QChar LocaleThousandSeparator() {
  static const QChar c = [] {
    const QString s = QLocale::system().groupSeparator();
    return s.isEmpty() ? QLatin1Char(',') : s.at(0);
  }();
  return c;
}

// Brings a value to a date with time: real dates as they are, text through the date parser,
// anything else as a number of days.
QDateTime DateOfValue(const QVariant& value) {
  if (endo::report::IsDate(value)) {
    if (value.typeId() == QMetaType::QDate) return QDateTime(value.toDate(), QTime(0, 0));
    // A bare time needs some valid day; 30 December 1899 is day zero of the day-count dates used
    // by OLE automation.
    if (value.typeId() == QMetaType::QTime) return QDateTime(QDate(1899, 12, 30), value.toTime());
    return value.toDateTime();
  }
  // Text is read as a date only, so its time part is midnight.
  if (endo::report::IsText(value)) return QDateTime(endo::formats::StrToDate(value.toString()), QTime(0, 0));
  return endo::report::DaysToDate(endo::report::ToDouble(value));
}

// The text of a pair "false;true" for a value.
QString BooleanText(const QString& pair, const QVariant& value) {
  // For "No;Yes" the semicolon is at 2: true takes the text from 3, "Yes", and false the first 2
  // characters, "No". Without a semicolon the index is -1, so true gives the whole text and false
  // gives nothing.
  const int semicolon = int(pair.indexOf(QLatin1Char(';')));
  if (endo::report::VariantToInt(value) != 0) return pair.mid(semicolon + 1);
  return semicolon < 0 ? QString() : pair.left(semicolon);
}

// Unpacks the format word and formats by kind. The word 0x0101022E, for example, is kind 1,
// sub-kind 1, 2 decimals and separator 0x2E, a point, and so ends in FormatFixed with 2 decimals.
// Conversion errors pass through to RMFormatValue, which falls back to plain text.
QString FormatOrThrow(const QVariant& value, quint32 word, const QString& formatStr) {
  const int kind = (word >> 24) & 0x0F;
  const int sub = (word >> 16) & 0xFF;
  const int decimals = (word >> 8) & 0xFF;
  const quint8 separatorByte = quint8(word & 0xFF);
  switch (kind) {
    case rmfkText: {
      // Floating values get at most eight decimals and the machine's decimal separator; other
      // types use their plain text.
      const int type = value.typeId();
      if (type == QMetaType::Double || type == QMetaType::Float)
        return endo::formats::FormatFloat(QStringLiteral("0.########"), value.toDouble(), LocaleDecimalSeparator());
      return ToText(value);
    }
    case rmfkNumber: {
      // A separator byte 0 would print a NUL character: the machine's
      // separator stands in for it.
      const QChar separator = separatorByte ? QChar(separatorByte) : LocaleDecimalSeparator();
      // Tested before the conversion, so a meaningless sub-kind prints the value as it stands,
      // whether or not it is a number.
      if (sub > 4) return ToText(value);
      const double v = endo::report::ToDouble(value);
      switch (sub) {
        // The decimals become optional digits: 2 builds "##0.##", so trailing zeros are dropped,
        // whereas sub-kind 1 asks for a fixed number of decimals.
        case 0:
          return endo::formats::FormatFloat(QStringLiteral("##0.") + QString(decimals, QLatin1Char('#')), v, separator,
                                            LocaleThousandSeparator());
        case 1:
          return endo::formats::FormatFixed(v, 15, decimals, separator);
        case 2:
          return endo::formats::FormatFloat(QStringLiteral("#,##0.") + QString(decimals, QLatin1Char('#')), v,
                                            separator, LocaleThousandSeparator());
        case 3:
          return endo::formats::FormatNumber(v, 15, decimals, separator, LocaleThousandSeparator());
        // Only 4 can arrive here, the custom pattern in formatStr.
        default:
          return endo::formats::FormatFloat(formatStr, v, separator, LocaleThousandSeparator());
      }
    }
    case rmfkDate: {
      const QStringList& formats = RMGlobals().DateFormats;
      // Sub-kinds 0 to 6 pick a listed format. A higher one, or one past the end of the list, uses
      // formatStr; ParseFormatSuffix relies on this by writing 7.
      const QString format = sub > 6 || sub >= formats.size() ? formatStr : formats[sub];
      return RMFormatDate(format, DateOfValue(value));
    }
    case rmfkTime: {
      const QStringList& formats = RMGlobals().TimeFormats;
      // Here 4 means the custom format. Unlike dates, a sub-kind without a list entry gives plain
      // text instead of formatStr. Booleans follow the same rule.
      if (sub > 4 || (sub < 4 && sub >= formats.size())) return ToText(value);
      return endo::formats::FormatDateTime(sub == 4 ? formatStr : formats[sub], DateOfValue(value));
    }
    case rmfkBoolean: {
      const QStringList& pairs = RMGlobals().BooleanFormats;
      if (sub > 4 || (sub < 4 && sub >= pairs.size())) return ToText(value);
      return BooleanText(sub == 4 ? formatStr : pairs[sub], value);
    }
    // Kinds 5 to 15 have no meaning and print nothing; no error is raised, so the fallback to
    // plain text does not apply.
    default:
      return QString();
  }
}

}  // namespace

QString RMFormatDate(const QString& Format, const QDateTime& Value) {
  // Passes the slash as the separator explicitly, so that the formatter does not put its default
  // one in its place.
  if (Format.contains(QLatin1Char('/'))) return endo::formats::FormatDateTime(Format, Value, QLatin1Char('/'));
  return endo::formats::FormatDateTime(Format, Value);
}

QString RMFormatValue(const QVariant& Value, quint32 FormatWord, const QString& FormatStr) {
  if (endo::report::IsNull(Value)) return QString();
  // Blank text prints as nothing and never reaches the number, date or boolean conversions.
  if (endo::report::IsText(Value) && Value.toString().trimmed().isEmpty()) return QString();
  // A value that does not fit its format, such as a word under a number format, is printed as text
  // so that one bad record does not stop the report.
  try {
    return FormatOrThrow(Value, FormatWord, FormatStr);
  } catch (const Exception&) {
    return ToText(Value);
  }
}

namespace {

// What a " #format" suffix of an expression says: the expression without it,
// the format text and, unless the suffix leaves it to the object, the format
// word.
struct TRMFormatSuffix {
  QString text;
  QString formatStr;
  quint32 word = 0;
  // False means no " #" was found; text is then left empty and the caller must keep its own
  // expression.
  bool present = false;
  // Stays true for an empty suffix or an unknown first letter; the current object's format word
  // then applies.
  bool objectWord = true;
};

// Takes "Price #0,2" apart like this: the text is "Price" and the format "0,2" becomes "N0,2". The
// digit after N makes it fixed, and the comma gives separator 0x2C and 2 decimals, so the word is
// 0x0101022C. By contrast "Price #N#,##0.00" is a custom pattern: the N is dropped, "#,##0.00"
// stays and the word is 0x0104002E.
TRMFormatSuffix ParseFormatSuffix(const QString& Text) {
  TRMFormatSuffix r;
  // The first " #" splits the text; a later one belongs to the format.
  const int at = int(Text.indexOf(QLatin1String(" #")));
  if (at < 0) return r;
  r.present = true;
  QString& FormatStr = r.formatStr;
  FormatStr = Text.mid(at + 2);
  r.text = Text.left(at);
  // A bare " #" is still cut off the expression, but leaves the format string empty.
  if (FormatStr.isEmpty()) return r;
  QChar first = FormatStr[0];
  // A leading digit is shorthand for a number format, so "0.2" is treated as "N0.2".
  if (first.isDigit()) {
    FormatStr.prepend(QLatin1Char('N'));
    first = QLatin1Char('N');
  }
  const QChar upper = first.toUpper();
  if (upper == QLatin1Char('N')) {
    const bool fixed = FormatStr.size() > 1 && FormatStr[1].isDigit();
    r.objectWord = false;
    r.word = quint32(rmfkNumber) << 24;
    if (fixed) r.word |= 1u << 16;
    // Searches from the end, so the last separator is the decimal one and an earlier comma in a
    // pattern stays a grouping mark. It stops before index 0, which holds the letter.
    for (int i = int(FormatStr.size()) - 1; i >= 1; --i) {
      const QChar c = FormatStr[i];
      if (c == QLatin1Char(',') || c == QLatin1Char('-') || c == QLatin1Char('.')) {
        // The character found goes into the word as the separator to print, while the string gets
        // a point, the decimal mark patterns use.
        r.word |= quint8(c.unicode());
        FormatStr[i] = QLatin1Char('.');
        if (fixed) {
          int decimals = 0;
          // The cap of 255 keeps the count within its eight bits; a larger one would spill into
          // the sub-kind. It also keeps a long run of digits from overflowing the int.
          for (int k = i + 1; k < FormatStr.size() && FormatStr[k].isDigit(); ++k)
            decimals = std::min(decimals * 10 + FormatStr[k].digitValue(), 255);
          r.word |= quint32(decimals) << 8;
        }
        break;
      }
    }
    if (!fixed) {
      FormatStr.remove(0, 1);
      r.word |= 4u << 16;
    }
  } else if (upper == QLatin1Char('B')) {
    r.objectWord = false;
    // Sub-kind 4 makes BooleanText use the pair given here: "Paid #BNo;Yes" leaves "No;Yes".
    r.word = (quint32(rmfkBoolean) << 24) | (4u << 16);
    FormatStr.remove(0, 1);
  } else if (upper == QLatin1Char('D') || upper == QLatin1Char('T')) {
    r.objectWord = false;
    // Sub-kind 7 lies past the listed formats, so FormatOrThrow uses the format string. T takes
    // the date kind as well, so both letters end in RMFormatDate.
    r.word = (quint32(rmfkDate) << 24) | (7u << 16);
    FormatStr.remove(0, 1);
  }
  // Any other first letter arrives here with the format string whole and objectWord still true.
  return r;
}

// Every record asks again for the same few expressions: each is taken apart
// once.
constexpr qsizetype kMaxCachedSuffixes = 1024;

}  // namespace

// Looks first among recently used string instances, then by content, and parses only when both
// miss. Both caches are per thread and so need no lock. They hold just what follows from the text;
// whatever depends on the current object is added on each call.
void RMParseFormatSuffix(QString& Text, QString& FormatStr, quint32& FormatWord) {
  thread_local QHash<QString, TRMFormatSuffix> cache;
  thread_local TRMIdentityCache<TRMFormatSuffix> recent;
  const TRMFormatSuffix* found = recent.Find(Text);
  if (!found) {
    auto it = cache.constFind(Text);
    if (it == cache.constEnd()) {
      // The full cache is emptied as a whole. That invalidates the iterator, which the insert then
      // replaces before it is used.
      if (cache.size() >= kMaxCachedSuffixes) cache.clear();
      it = cache.insert(Text, ParseFormatSuffix(Text));
    }
    found = &recent.Put(Text, it.value());
  }
  const TRMFormatSuffix& suffix = *found;
  // Read anew each time, since the same expression may occur in objects with different formats.
  FormatWord = RMCurrentObject ? RMCurrentObject->Format : 0;
  // Without a suffix Text stays untouched, and without a current object so does the caller's
  // FormatStr.
  if (!suffix.present) {
    if (RMCurrentObject) FormatStr = RMCurrentObject->FormatStr;
    return;
  }
  FormatStr = suffix.formatStr;
  Text = suffix.text;
  if (!suffix.objectWord) FormatWord = suffix.word;
}

// --- objects -------------------------------------------------------------------

namespace {

// A static inside a function is built on first use, so classes can be registered even during
// static initialisation.
QHash<QString, TRMViewFactory>& ViewClasses() {
  static QHash<QString, TRMViewFactory> classes;
  return classes;
}

// Sets the error globals before throwing, so a caller that catches the exception and goes on still
// finds the failure recorded.
[[noreturn]] void MissingClass(const QString& className) {
  RMErrorFlag = true;
  RMErrorMessage += className + QLatin1Char('\r');
  throw EClassNotFound(RMErrorMessage.toStdString());
}

}  // namespace

// The names are the exact keys of the table in ViewClasses. Code 10 has no name here because
// RMCreateViewByType handles it itself.
QString RMViewClassNameOfType(quint8 TypeCode) {
  switch (TypeCode) {
    case 0:
      return QStringLiteral("TRMMemoView");
    case 1:
      return QStringLiteral("TRMPictureView");
    case 2:
      return QStringLiteral("TRMBandView");
    case 3:
      return QStringLiteral("TRMSubReportView");
    case 4:
      return QStringLiteral("TRMLineView");
    case 5:
      return QStringLiteral("TRMCalcMemoView");
    case 7:
      return QStringLiteral("TRMMoneyView");
    case 8:
      return QStringLiteral("TRMRegionView");
    default:
      return QString();
  }
}

// The key is case-sensitive and must be spelled as RMViewClassNameOfType returns it; only add-in
// classes are matched in any case.
void RMRegisterViewClass(const QString& Name, TRMViewFactory Factory) {
  ViewClasses().insert(Name, std::move(Factory));
}
// Creating a view of this class afterwards ends in MissingClass until it is registered again.
void RMUnregisterViewClass(const QString& Name) { ViewClasses().remove(Name); }

std::unique_ptr<TRMView> RMCreateViewByType(quint8 TypeCode, const QString& ClassName) {
  std::unique_ptr<TRMView> view;
  if (TypeCode == 10) {
    // The latest registration of a name wins, as with the built-in classes.
    for (int i = RMAddInObjectCount() - 1; i >= 0 && !view; --i) {
      // If Create returns nothing, the loop goes on to an earlier registration of the same name.
      const TRMViewClass& cls = RMGetAddInObject(i)->ClassRef;
      if (cls.ClassName.compare(ClassName, Qt::CaseInsensitive) == 0) view = cls.Create();
    }
    if (!view) MissingClass(ClassName);
  } else {
    const QString name = RMViewClassNameOfType(TypeCode);
    // An unknown code is not reported as an error, so callers must be ready for a null result.
    if (name.isEmpty()) return nullptr;
    const auto it = ViewClasses().constFind(name);
    if (it == ViewClasses().constEnd()) MissingClass(name);
    view = it.value()();
  }
  view->TypeCode = TypeCode;
  // Numbered only once the view exists, so a failed creation uses up no number.
  view->ObjectID = RMObjectIdCounter++;
  return view;
}

// The first character decides: "25" makes a data set counting 25 records, while "0" or "Orders" is
// looked up as a component. Text such as "3rd" counts as a number and raises EConvertError.
// Created is written only when a data set is made, so the caller sets it to false beforehand.
TRMDataset* RMFindDataSet(const QString& Name, bool& Created) {
  TRMDataset* result = nullptr;
  if (!Name.isEmpty() && Name[0] >= QLatin1Char('1') && Name[0] <= QLatin1Char('9')) {
    bool ok = false;
    const int count = Name.toInt(&ok);
    // Checked before the data set is allocated, so bad text leaves no object behind.
    if (!ok) throw EConvertError("'" + Name.toStdString() + "' is not a valid integer value");
    auto* user = new TRMUserDataset(nullptr);
    user->SetRangeEnd(reCount);
    user->SetRangeEndCount(count);
    Created = true;
    result = user;
  } else {
    QObject* component = nullptr;
    try {
      component = RMFindComponentByPath(RMActiveReportOwner, Name);
    } catch (const EClassNotFound&) {
      return nullptr;
    }
    if (!component) return nullptr;
    // The cast gives null for a component of another class. That raises, unlike a missing
    // component, which returns null.
    result = qobject_cast<TRMDataset*>(component);
    if (!result) throw EInvalidCast("Invalid class typecast: " + Name.toStdString() + " is no report data set");
  }
  result->Init();
  return result;
}

// Headers and footers carry no records of their own here: for a btDetailFooter band the data set
// is that of the page's btDetailData band. Dialog pages have none.
TDataSet* RMCurrentDBDataSet() {
  TRMBand* band = RMCurrentBand;
  TRMPage* page = RMCurrentPage;
  if (!band || !page || page->Type == ptDialog) return nullptr;
  // The data band whose records the current band prints with.
  int from = -1;
  const int t = band->Type;
  // The two ranges rely on the order of the band type values; a type inserted within them would be
  // treated as belonging to the master data band.
  if ((t >= btReportTitle && t <= btMasterFooter) || (t >= btColumnHeader && t <= btGroupFooter))
    from = btMasterData;
  else if (t == btDetailData || t == btDetailFooter)
    from = btDetailData;
  else if (t == btSubDetailData || t == btSubDetailFooter)
    from = btSubDetailData;
  else if (t == btCrossData || t == btCrossFooter)
    from = btCrossData;
  TRMDataset* source = nullptr;
  // Only band types outside the groups above use the report's own data set. When a group's data
  // band is missing from the page, the result is null without falling back to it.
  if (from >= 0) {
    if (TRMBand* b = page->Bands[size_t(from)]) source = b->DataSet;
  } else if (RMActiveReport) {
    source = RMActiveReport->Dataset();
  }
  // Gives null for a null source as well as for a report data set not backed by a database one.
  auto* db = qobject_cast<TRMDBDataSet*>(source);
  return db ? db->GetDataSet() : nullptr;
}

void RMBuildEvalErrorMessage(const std::exception& E) {
  RMErrorFlag = true;
  QString message = RMLocalizedString(47200);
  QString objectLine;
  if (TRMView* view = RMCurrentObject) {
    // Adds the memo lines of the current object, so the user sees the text that failed.
    for (const QString& line : view->Memo) message += QLatin1Char('\r') + line;
    objectLine = RMLocalizedString(47202) + QLatin1Char(' ') + view->Name + QLatin1Char('\r');
  }
  message += QStringLiteral("\r\r") + RMLocalizedString(47201) + QLatin1Char(' ') +
             (RMActiveReport ? RMActiveReport->objectName() : QString()) + QLatin1Char('\r') + objectLine +
             QLatin1Char('\r') + QString::fromUtf8(E.what());
  // Replaces any earlier message, whereas MissingClass appends to it.
  RMErrorMessage = message;
  if (RMGeneratingReport) RMGeneratingReport->Terminated = true;
}

// An empty property list is taken to mean "not registered yet", so repeated calls do not register
// twice. Null is accepted because RMResolveObjectProperty may have found no object.
void RMEnsureProps(TRMObject* Object) {
  if (Object && Object->PropCount() == 0) Object->RegisterProps();
}

// Splits at the first dot only. For "Page2.Memo1.Visible" the dot is at 5, the prefix "Page2"
// gives number 2, and GetPage receives the zero-based index 1. Object may come back null, so
// callers must test it.
void RMResolveObjectProperty(const QString& Text, TRMObject*& Object, QString& PropName) {
  Object = RMCurrentObject;
  PropName = Text;
  const int dot = int(Text.indexOf(QLatin1Char('.')));
  if (dot >= 0) {
    const QString prefix = Text.left(dot);
    PropName = Text.mid(dot + 1);
    // The digit test keeps names such as "Pages" out of this branch. "Page2a" does enter it, fails
    // the number conversion and gives a null object, with no search by name.
    if (prefix.size() > 4 && prefix.startsWith(QLatin1String("PAGE"), Qt::CaseInsensitive) && prefix[4].isDigit()) {
      bool ok = false;
      const int number = prefix.mid(4).toInt(&ok);
      Object = ok && RMActiveReport ? RMActiveReport->Pages()->GetPage(number - 1) : nullptr;
    } else {
      Object = RMActiveReport ? RMActiveReport->FindObject(prefix) : nullptr;
      // An object's name takes precedence. Only if none matches is the prefix tried as a property
      // of the current object, as in "Font.Size", and then the whole text becomes the property
      // name.
      if (!Object && RMCurrentObject) {
        // The property list may still be empty at this point, and the search below would then find
        // nothing.
        RMEnsureProps(RMCurrentObject);
        if (RMCurrentObject->FindPropRec(prefix)) {
          Object = RMCurrentObject;
          PropName = Text;
        }
      }
    }
  }
  RMEnsureProps(Object);
}

// --- drawing -------------------------------------------------------------------

void RMDrawGraphic(QPainter* Canvas, const QRect& Rect, const QImage& Graphic, bool ForPrinter) {
  if (!Canvas || Graphic.isNull()) return;
  // RGB888 has no alpha channel, so the printer gets plain opaque pixels. An image already in that
  // format is drawn without a conversion.
  if (ForPrinter && Graphic.format() != QImage::Format_RGB888)
    Canvas->drawImage(Rect, Graphic.convertToFormat(QImage::Format_RGB888));
  else
    Canvas->drawImage(Rect, Graphic);
}

TRMRotatedFont RMCreateRotatedFont(const QFont& Font) { return TRMRotatedFont{Font, -90}; }

const QImage& RMHatchBitmap() {
  static const QImage image = [] {
    // The side length is even, so the checkerboard continues without a seam when the bitmap is
    // tiled.
    QImage img(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) img.setPixel(x, y, (x + y) % 2 == 0 ? 0xFFFFFFFFu : 0xFFC0C0C0u);
    return img;
  }();
  return image;
}

// --- singletons ----------------------------------------------------------------

TRMVariables* RMGetScriptConstants() {
  // Filled on the first call and then shared: a change made through the returned pointer is seen
  // by every caller. The list is static as well and must not be deleted.
  static TRMVariables* constants = [] {
    static TRMVariables list;
    list.SetSorted(true);
    // Matched by position with RMColorNames, so the order here must follow that list; an entry
    // added to only one of them shifts the pairs after it.
    static const TColor colors[] = {clWhite,
                                    clBlack,
                                    clMaroon,
                                    clGreen,
                                    clOlive,
                                    clNavy,
                                    clPurple,
                                    clTeal,
                                    clGray,
                                    clSilver,
                                    clRed,
                                    clLime,
                                    clYellow,
                                    clBlue,
                                    clFuchsia,
                                    clAqua,
                                    clNone,
                                    clScrollBar,
                                    clBackground,
                                    clActiveCaption,
                                    clInactiveCaption,
                                    clMenu,
                                    clWindow,
                                    clWindowFrame,
                                    clMenuText,
                                    clWindowText,
                                    clCaptionText,
                                    clActiveBorder,
                                    clInactiveBorder,
                                    clAppWorkSpace,
                                    clHighlight,
                                    clHighlightText,
                                    clBtnFace,
                                    clBtnShadow,
                                    clGrayText,
                                    clBtnText,
                                    clInactiveCaptionText,
                                    clBtnHighlight,
                                    cl3DDkShadow,
                                    cl3DLight,
                                    clInfoText,
                                    clInfoBk};
    const QStringList& names = RMColorNames();
    // Stops at the end of the shorter list.
    for (int i = 0; i < names.size() && i < int(std::size(colors)); ++i) list.SetVariable(names[i], qint64(colors[i]));
    struct Constant {
      const char* name;
      int value;
    };
    // Scripts refer to these by name, so renaming an entry breaks scripts that use it. Some groups
    // are separate bits that can be added, for example fsBold + fsItalic = 3.
    static const Constant table[] = {
        {"rmtaLeftJustify", 0},
        {"rmtaRightJustify", 1},
        {"rmtaCenterJustify", 2},
        {"rmtaEuqalJustify", 3},
        {"rmtlTop", 0},
        {"rmtlCenter", 1},
        {"rmtlBottom", 2},
        {"mrNone", 0},
        {"mrOk", 1},
        {"mrCancel", 2},
        {"mrYes", 6},
        {"mrNo", 7},
        {"fsBold", 2},
        {"fsItalic", 1},
        {"fsUnderline", 4},
        {"RMftNone", 0},
        {"RMftRight", 1},
        {"RMftBottom", 2},
        {"RMftLeft", 4},
        {"RMftTop", 8},
        {"RMtaLeft", 0},
        {"RMtaRight", 1},
        {"RMtaCenter", 2},
        {"RMtaVertical", 4},
        {"RMtaMiddle", 8},
        {"RMtaDown", 16},
        {"baNone", 0},
        {"baLeft", 1},
        {"baRight", 2},
        {"baCenter", 3},
        {"baWidth", 4},
        {"baBottom", 5},
        {"psSolid", 0},
        {"psDash", 1},
        {"psDot", 2},
        {"psDashDot", 3},
        {"psDashDotDot", 4},
        {"psDouble", 7},
        {"rbFirst", 0},
        {"rbCurrent", 1},
        {"rbDefault", 2},
        {"reLast", 0},
        {"reCurrent", 1},
        {"reCount", 2},
        {"reDefault", 3},
        {"mb_Ok", 0},
        {"mb_OkCancel", 1},
        {"mb_YesNo", 4},
        {"mb_YesNoCancel", 3},
        {"mb_IconError", 16},
        {"mb_IconQuestion", 32},
        {"mb_IconInformation", 64},
        {"mb_IconWarning", 48},
    };
    for (const Constant& c : table) list.SetVariable(QString::fromLatin1(c.name), qint64(c.value));
    list.SetVariable(QStringLiteral("CRLF"), QStringLiteral("\r\n"));
    // An invalid QVariant, which scripts get as Null.
    list.SetVariable(QStringLiteral("Null"), QVariant());
    return &list;
  }();
  return constants;
}

TRMCompressor* RMGetCompressor() {
  // Built on the first call and shared by all callers, who must not delete it.
  static TRMCompressor compressor;
  return &compressor;
}
