#pragma once
// Text and number utilities of the report engine: bracket matching, quoting,
// splitting, line wrapping with the Chinese line-start rule, numbers and money
// amounts in Chinese, font-size names and the window placement of the report
// library's windows. Positions in texts are 0-based QString indexes.
#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/base/exception.h"
#include "platform/db/db_types.h"

class QComboBox;
class QWidget;
class QObject;

// A component or class that cannot be found ("Missing " + name).
class EClassNotFound : public Exception {
 public:
  using Exception::Exception;
};

// --- text ----------------------------------------------------------------------

// Text without its first and last character when it is longer than 2 and both
// are double quotes.
QString RMUnquote(const QString& Text);
// Clears List and adds the parts of Text separated by ";" (a trailing ";" adds
// no empty part; an empty part between two ";" is added).
void RMSplitSemicolons(const QString& Text, QStringList& List);
// Index of the "]" matching the "[" at Start, counting nested brackets outside
// quotes (a double quote toggles its state only outside single quotes and the
// other way round); -1 when there is none.
int RMMatchingBracket(const QString& Text, int Start);
// From Start, finds the first "[" and its matching "]": Start becomes the
// index of the "[", Stop that of the "]" (-1 when unmatched, the text then
// runs to the end). Returns the text between them, or empty text while
// RMEmptyValuesFlag is set.
QString RMGetBracketedText(const QString& Text, int& Start, int& Stop);
QString RMReverseString(const QString& Text);
// "," and "." both read as the decimal separator; the text is trimmed.
// EConvertError on text that is no number.
double RMStrToFloat(const QString& Text);
// X rounded to Decimals places (halves away from zero, as the formatting does).
double RMRoundTo(int Decimals, double X);

// --- line wrapping -------------------------------------------------------------

// Text width in the units of MaxWidth.
using TRMTextWidth = std::function<int(const QString&)>;
// Wraps every line of Source into Dest (appended; each output line ends with
// the character #1) and returns the number of lines produced times
// LineHeight. Double-byte characters are chunks of their own; runs of
// single-byte characters break after a blank, a hyphen or a carriage return.
// With NoLineStartRule the Chinese punctuation that may not begin a line is
// kept with the chunk before it.
int RMWrapLines(const QStringList& Source, QStringList& Dest, const TRMTextWidth& TextWidth, int MaxWidth,
                int LineHeight, bool NoLineStartRule);
int RMWrapLines(const QStringList& Source, QStringList& Dest, const QFontMetrics& Metrics, int MaxWidth, int LineHeight,
                bool NoLineStartRule);
// True for the characters that may not begin a line.
bool RMIsNoLineStartChar(QChar c);

// --- numbers in Chinese --------------------------------------------------------

// Money amount (four decimal places) in capital Chinese numerals:
// 1005 -> 壹仟零伍圆整, -3.25 -> 负叁圆贰角伍分. The exact currency value is
// spelled; a real number is first taken to four decimals, EConvertError
// beyond the range of a currency value.
QString RMCurrencyToChineseCapital(TCurrency Amount);
QString RMCurrencyToChineseCapital(double Amount);
// Number in ordinary Chinese numerals with two decimals: 12.5 -> 十二点五,
// 1001000 -> 一百万零一千, 0 -> 零, -15 -> 负一十五. EConvertError for text that
// is no number or a value of 10^15 or more.
QString RMNumberToChinese(const QString& Text);

// --- font sizes ----------------------------------------------------------------

// 32 names: the 13 traditional Chinese sizes, then 19 numbers.
const QStringList& RMFontSizeNames();
// Point size of the Chinese size at Index (0..12).
int RMChineseFontSizePoints(int Index);
// Set at start-up from string 47483 ("1").
bool RMChineseFontSizes();
void RMSetChineseFontSizes(bool On);
// Fills a size list: all 32 names with the Chinese sizes on, else the numbers.
void RMFillFontSizeList(QStringList& List);
void RMSetFontSizeText(QComboBox* Combo, int Points);
int RMGetFontSizeValue(const QComboBox* Combo);

// --- window placement ------------------------------------------------------------

// Section "Form\" + the window's class name under the report library's key.
void RMSaveFormPosition(const QWidget* Form);
// The same with the place to keep given (the window's when not maximised).
void RMSaveFormPosition(const QWidget* Form, const QRect& Place);
void RMRestoreFormPosition(QWidget* Form);

// --- components ------------------------------------------------------------------

// "A" is Owner's component A; "F.A" component A of the form F; "F.X.A" A
// inside X inside F. Forms are the application's forms and top-level windows.
// EClassNotFound "Missing " + Name when any part is not found.
QObject* RMFindComponentByPath(QObject* Owner, const QString& Name);

// --- units ---------------------------------------------------------------------

// Kind 0 pixels, 1 tenths of a millimetre, 2 hundredths of an inch, at
// RMScreenDpi; other kinds return X.
double RMConvertToUnits(int Kind, double X);
double RMConvertFromUnits(int Kind, double X);
