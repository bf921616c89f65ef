#pragma once
// The system's rich text: RTF read into and written from a QTextDocument.
//
// The reader understands groups, the font and colour tables, the document's
// code page (\ansicpgN, 936 when absent) and each font's \fcharsetN, \'hh
// bytes (GB18030 under code page 936), \uN with \ucN, bold, italic,
// underline, strike, size, font, colour, super- and subscript, alignment,
// indents, spacing, tab stops, \line and bullets. Ignorable destinations
// ({\*...}) and unknown control words are skipped. A header, font table or
// colour table met again in the body (rich texts joined into one) applies to
// the text after it. Text that ends early keeps what was read.
//
// The writer writes that subset: \ansicpg936, characters of GBK as \'hh
// pairs, others as \uN?, and "\", "{", "}" escaped.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "platform/base/exception.h"

class QTextDocument;

namespace endo::richtext {

// RTF the reader refuses: \binN past the data, groups nested too deeply.
class ERtfError : public Exception {
 public:
  using Exception::Exception;
};

// Deepest group nesting the reader accepts (a guard against stack-like
// growth from hostile input; real documents nest a few dozen levels).
constexpr int kMaxRtfGroupDepth = 1000;

// True when Data starts (after blanks) with "{\rtf".
bool IsRtf(QByteArrayView Data);

// Replaces the document's content by the RTF in Data. Data that is not RTF
// loads as plain text (GB18030). Throws ERtfError for \binN past the data
// or nesting beyond kMaxRtfGroupDepth; the document is then left empty.
void ReadRtf(QTextDocument& Document, QByteArrayView Data);

// The document as RTF.
QByteArray WriteRtf(const QTextDocument& Document);

// The document's text as a plain text file: GB18030 bytes, lines ended by
// CR LF.
QByteArray WritePlainText(const QTextDocument& Document);

// Escapes "\", "{" and "}" and writes non-ASCII characters as the writer
// does, for text put into RTF by hand (captions).
QByteArray EscapeRtfText(const QString& Text);

}  // namespace endo::richtext
