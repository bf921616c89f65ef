#pragma once
// Helpers the report objects, generation, preview and designer share: unit
// conversion, display formatting of values with the packed format word and
// the " #" format suffix of expressions, the view factory, data-set and
// "object.property" look-ups, evaluation error texts, small drawing helpers
// and the engine's singletons.
//
// Format word: bits 0-7 the decimal separator character, 8-15 the number of
// decimals, 16-23 the sub-kind, 24-27 the kind (0 text, 1 number, 2 date,
// 3 time, 4 boolean).
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

#include "platform/base/exception.h"
#include "report/expr/rm_variant.h"

class QPainter;
class TDataSet;
class TRMDataset;
class TRMObject;
class TRMVariables;
class TRMView;

namespace endo::report {

// Conversions of script values to the types of object fields. A value of
// the wrong type (text that is no number, Null for a Boolean) raises
// EVariantError naming the value.
qint64 VariantToInt(const QVariant& Value);
double VariantToDouble(const QVariant& Value);
bool VariantToBool(const QVariant& Value);
// The lines of a text split at CR LF, LF or CR (a final line break adds no
// empty line; empty text has no line).
QStringList TextToLines(const QString& Text);

// Scoped change of RMStreamVersion, restored when the scope ends.
class ScopedStreamVersion {
 public:
  explicit ScopedStreamVersion(quint8 Version);
  ~ScopedStreamVersion();
  ScopedStreamVersion(const ScopedStreamVersion&) = delete;
  ScopedStreamVersion& operator=(const ScopedStreamVersion&) = delete;

 private:
  quint8 saved_;
};

}  // namespace endo::report

// --- units ---------------------------------------------------------------------

void RMRepeatChar(QChar Ch, int Count, QString& Text);

// --- formatting ----------------------------------------------------------------

enum TRMFormatKind : quint8 { rmfkText = 0, rmfkNumber = 1, rmfkDate = 2, rmfkTime = 3, rmfkBoolean = 4 };
constexpr quint32 RMMakeFormat(quint8 Kind, quint8 SubKind, quint8 Decimals, char Separator) {
  return (quint32(Kind) << 24) | (quint32(SubKind) << 16) | (quint32(Decimals) << 8) | quint8(Separator);
}

// The date formatting of Value with Format; a "/" prints as "/".
QString RMFormatDate(const QString& Format, const QDateTime& Value);
// Text of a value by its format word. Never raises: a failing conversion,
// and a number, time or boolean sub-kind without a meaning, give the value
// as text.
QString RMFormatValue(const QVariant& Value, quint32 FormatWord, const QString& FormatStr);
// Splits Text at " #": Text keeps the expression, FormatStr and FormatWord
// receive its format. Defaults: the current object's format, or 0 and the
// FormatStr passed in.
void RMParseFormatSuffix(QString& Text, QString& FormatStr, quint32& FormatWord);

// --- objects -------------------------------------------------------------------

// The view factory: 0 TRMMemoView, 1 TRMPictureView, 2 TRMBandView,
// 3 TRMSubReportView, 4 TRMLineView, 5 TRMCalcMemoView, 7 TRMMoneyView,
// 8 TRMRegionView, 10 the add-in class registered last as ClassName (any case);
// nil for other codes. A class not registered sets RMErrorFlag, adds its
// name and a carriage return to RMErrorMessage and raises EClassNotFound
// with every name missing so far. Every object made takes the next ObjectID.
std::unique_ptr<TRMView> RMCreateViewByType(quint8 TypeCode, const QString& ClassName);
// The class name behind a built-in type code (empty for none).
QString RMViewClassNameOfType(quint8 TypeCode);

// A class of views by its stored name, with its virtual constructor.
using TRMViewFactory = std::function<std::unique_ptr<TRMView>()>;
// Registers the constructor of the built-in class Name ("TRMMemoView"),
// replacing an earlier one.
void RMRegisterViewClass(const QString& Name, TRMViewFactory Factory);
void RMUnregisterViewClass(const QString& Name);

// A report data set by name: "1".."9..." makes a new counting data set
// (Created set; the caller owns it); otherwise the component found from
// the active report's owner, which must be a TRMDataset (EInvalidCast
// otherwise), or nil. The data set is initialised.
TRMDataset* RMFindDataSet(const QString& Name, bool& Created);
// The host data set behind the current band, or nil.
TDataSet* RMCurrentDBDataSet();
// Sets the error flag and the message text of a failed evaluation and stops
// the report being generated.
void RMBuildEvalErrorMessage(const std::exception& E);
void RMEnsureProps(TRMObject* Object);
// The object and property a dotted text names: "Page2.Memo1.Visible" is the
// second page's property "Memo1.Visible"; "Memo1.Left" the object Memo1's
// Left; a text without an object name a property of the current object.
void RMResolveObjectProperty(const QString& Text, TRMObject*& Object, QString& PropName);

// A component of the wrong class where a report data set was expected.
class EInvalidCast : public Exception {
 public:
  using Exception::Exception;
};

// --- drawing -------------------------------------------------------------------

void RMDrawGraphic(QPainter* Canvas, const QRect& Rect, const QImage& Graphic, bool ForPrinter);
// A font like Font for text turned 90 degrees counter-clockwise: the
// painter is rotated by Rotation degrees before the text is drawn.
struct TRMRotatedFont {
  QFont Font;
  qreal Rotation = -90;
};
TRMRotatedFont RMCreateRotatedFont(const QFont& Font);
// 8 x 8: white where x + y is even, silver where it is odd.
const QImage& RMHatchBitmap();

// --- singletons ----------------------------------------------------------------

// The named constants scripts see (sorted).
TRMVariables* RMGetScriptConstants();
// The stream compressor (TRMCompressor, rm_prepared_pages.h) is made on
// first use by RMGetCompressor.
