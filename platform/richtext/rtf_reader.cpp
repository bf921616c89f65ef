// RTF reader: a tokenizer over the bytes and a group stack of character and
// paragraph state, building the document through one QTextCursor.
#include <iconv.h>

#include <QColor>
#include <QList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextOption>
#include <map>
#include <vector>

#include "platform/core/codepage_qt.h"
#include "platform/richtext/rtf.h"

namespace endo::richtext {
namespace {

constexpr int kDefaultCodePage = 936;
constexpr double kTwipsPerPixel = 15.0;  // 1440 twips per inch, 96 pixels per inch

// Code page of a font's \fcharsetN (0 when it has none of its own).
int CodePageOfCharset(int Charset) {
  // A charset missing here, or the -1 of a font that named none, yields 0, and FontCodePage then
  // uses the document's code page.
  switch (Charset) {
    case 0:
      return 1252;
    case 128:
      return 932;
    case 129:
      return 949;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    default:
      return 0;
  }
}

// Code page 936, 0 and pages iconv does not know are decoded as GB text; the others go through
// iconv.
QString DecodeBytes(const QByteArray& Bytes, int CodePage) {
  if (CodePage == 936 || CodePage == 0) return endo::codepage::FromGb(Bytes);
  const QByteArray name = "CP" + QByteArray::number(CodePage);
  iconv_t cd = iconv_open("UTF-16LE", name.constData());
  if (cd == reinterpret_cast<iconv_t>(-1)) return endo::codepage::FromGb(Bytes);
  // Four output bytes for each input byte hold even a surrogate pair. The loop takes each failure
  // for a bad byte, so the buffer must not run full.
  QByteArray out(Bytes.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(Bytes.constData());
  size_t inLeft = Bytes.size();
  char* dst = out.data();
  size_t outLeft = out.size();
  QString result;
  while (inLeft > 0) {
    // iconv has moved in and dst up to the byte it stopped at. What was decoded before it is taken
    // out first, then the byte is stepped over and the buffer starts afresh. A lead byte cut off
    // at the end of the run also lands here.
    if (iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1)) {
      // An undecodable byte becomes U+FFFD; the rest goes on.
      result += QString::fromUtf16(reinterpret_cast<const char16_t*>(out.constData()), (out.size() - outLeft) / 2);
      result += QChar(0xFFFD);
      dst = out.data();
      outLeft = out.size();
      ++in;
      --inLeft;
    }
  }
  result += QString::fromUtf16(reinterpret_cast<const char16_t*>(out.constData()), (out.size() - outLeft) / 2);
  iconv_close(cd);
  return result;
}

struct FontEntry {
  QString Name;
  int Charset = -1;
};

// Says what becomes of the text in a group. FontTable is the table's own group and FontEntryName a
// group inside it; ListLevel is the old bullet destination, whose text is dropped.
enum class Dest { Text, FontTable, FontEntryName, ColorTable, Skip, ListLevel };

// The initial values are what \plain returns to: 24 half points are 12 points, and font -1 stands
// for the \deff font in CharFormat.
struct CharState {
  bool Bold = false, Italic = false, Underline = false, Strike = false;
  int HalfPoints = 24;
  int Font = -1;
  int Color = 0;
  int VAlign = 0;  // 0 normal, 1 super, 2 sub
};

// The initial values are what \pard returns to, so tab stops and the bullet go as well. Fields
// ending in Tw are in twips.
struct ParaState {
  Qt::Alignment Align = Qt::AlignLeft;
  int LeftTw = 0, RightTw = 0, FirstTw = 0, BeforeTw = 0, AfterTw = 0;
  // 0 leaves the line height alone, a positive value is a minimum and a negative one exact; with
  // LineMult it counts in 240ths of a line.
  int LineTw = 0;
  bool LineMult = false;
  bool Bullet = false;
  QList<QTextOption::Tab> Tabs;
  QTextOption::TabType NextTabType = QTextOption::LeftTab;
};

// OpenGroup copies the whole state and CloseGroup drops the copy, which is how settings made
// inside braces end with them.
struct GroupState {
  CharState Char;
  ParaState Para;
  Dest Destination = Dest::Text;
  int UcSkip = 1;
  bool IgnorableNext = false;
};

// Text bytes gather in pending_ and are decoded and inserted as one run by Flush, using the state
// on top of the stack. Whatever changes the font, the format, the destination or the group must
// therefore flush first, or earlier text would take on the new state.
class Reader {
 public:
  // Only a view of the bytes is kept, so they must outlive Run.
  Reader(QTextDocument& Doc, QByteArrayView Data) : doc_(Doc), data_(Data), cursor_(&Doc) {}

  void Run() {
    doc_.clear();
    cursor_ = QTextCursor(&doc_);
    // A root state lies below the document's own group, so Top() is valid even outside all braces.
    // The document's group is therefore reached at stack size 2.
    stack_.push_back(GroupState{});
    while (pos_ < data_.size()) {
      const char c = data_[pos_];
      if (c == '{') {
        ++pos_;
        OpenGroup();
      } else if (c == '}') {
        ++pos_;
        CloseGroup();
      } else if (c == '\\') {
        ++pos_;
        ControlSymbolOrWord();
      } else if (c == '\r' || c == '\n' || c == '\0') {
        ++pos_;
      } else {
        ++pos_;
        if (skipChars_ > 0) {
          --skipChars_;
          continue;
        }
        AddByte(static_cast<unsigned char>(c));
      }
    }
    Flush();
    // Text that ends early keeps the paragraph state it reached.
    if (stack_.size() > 1) FinishParagraph();
    DropTrailingParagraph();
  }

 private:
  GroupState& Top() { return stack_.back(); }

  void OpenGroup() {
    Flush();
    // The root state counts in the size, so 1000 nested groups are accepted and the next one
    // throws.
    if (static_cast<int>(stack_.size()) > kMaxRtfGroupDepth)
      throw ERtfError("RTF groups nested deeper than " + std::to_string(kMaxRtfGroupDepth) + " levels");
    GroupState next = Top();
    // A \* concerns only the group it stands in.
    next.IgnorableNext = false;
    if (next.Destination == Dest::FontTable) next.Destination = Dest::FontEntryName;
    stack_.push_back(next);
  }

  void CloseGroup() {
    // The pending bytes belong to the closing group's font and format, so they go out before the
    // state is popped.
    Flush();
    // Catches an entry whose name was not ended by ';'.
    if (Top().Destination == Dest::FontEntryName) StoreFontName();
    // The document's own group ends: its last paragraph takes the paragraph
    // state in force there.
    if (stack_.size() == 2 && Top().Destination == Dest::Text) FinishParagraph();
    // A surplus '}' leaves the root state in place.
    if (stack_.size() > 1) {
      stack_.pop_back();
    }
    // A fallback does not reach past the end of its group.
    skipChars_ = 0;
  }

  // One byte of text in the current destination (decoded later, in runs, so
  // that \'hh pairs form double-byte characters).
  void AddByte(unsigned char b) {
    switch (Top().Destination) {
      case Dest::Skip:
      case Dest::ListLevel:
        return;
      case Dest::ColorTable:
        if (b == ';') {
          // An entry without \red, \green or \blue becomes an invalid colour, which CharFormat
          // leaves out. In "{\colortbl;\red255\green0\blue0;}" index 0 is such an entry and index
          // 1 is red.
          colors_.push_back(colorSet_ ? QColor(red_, green_, blue_) : QColor());
          red_ = green_ = blue_ = 0;
          colorSet_ = false;
        }
        return;
      case Dest::FontTable:
      case Dest::FontEntryName:
        if (b == ';') {
          StoreFontName();
        } else {
          fontBytes_.append(static_cast<char>(b));
        }
        return;
      case Dest::Text:
        pending_.append(static_cast<char>(b));
        return;
    }
  }

  // Takes characters that are already Unicode. Bytes waiting before them are decoded first, both
  // in text and in font names, to keep the order; in the other destinations the characters are
  // dropped.
  void AddText(const QString& Text) {
    if (Top().Destination == Dest::Text) {
      Flush();
      Insert(Text);
    } else if (Top().Destination == Dest::FontTable || Top().Destination == Dest::FontEntryName) {
      fontName_ += DecodeBytes(fontBytes_, FontCodePage(fontEntry_));
      fontBytes_.clear();
      fontName_ += Text;
    }
  }

  // The font's charset wins over the document's code page: under \ansicpg1252 a font with
  // \fcharset134 is still decoded as 936.
  int FontCodePage(int Font) const {
    auto it = fonts_.find(Font);
    if (it != fonts_.end()) {
      const int cp = CodePageOfCharset(it->second.Charset);
      if (cp != 0) return cp;
    }
    return codePage_;
  }

  void StoreFontName() {
    // After "Name;" the closing brace calls this again with nothing gathered; returning here keeps
    // the stored name from being overwritten by an empty one.
    if (fontName_.isEmpty() && fontBytes_.isEmpty()) return;
    fontName_ += DecodeBytes(fontBytes_, FontCodePage(fontEntry_));
    fontBytes_.clear();
    // A name with no \fN before it belongs to no entry and is discarded.
    if (fontEntry_ >= 0) fonts_[fontEntry_].Name = fontName_.trimmed();
    fontName_.clear();
  }

  void Flush() {
    if (pending_.isEmpty()) return;
    // Decoding the whole run at once lets the two bytes of a double-byte character meet, whether
    // they came raw or as \'hh.
    const QString text = DecodeBytes(pending_, FontCodePage(Top().Char.Font));
    pending_.clear();
    Insert(text);
  }

  QTextCharFormat CharFormat() const {
    const CharState& s = stack_.back().Char;
    QTextCharFormat f;
    f.setFontWeight(s.Bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(s.Italic);
    f.setFontUnderline(s.Underline);
    f.setFontStrikeOut(s.Strike);
    f.setFontPointSize(s.HalfPoints > 0 ? s.HalfPoints / 2.0 : 12.0);
    auto it = fonts_.find(s.Font >= 0 ? s.Font : defaultFont_);
    if (it != fonts_.end() && !it->second.Name.isEmpty()) f.setFontFamilies({it->second.Name});
    // Index 0, an index outside the table and an invalid entry all leave the text in the default
    // colour.
    if (s.Color > 0 && s.Color < static_cast<int>(colors_.size()) && colors_[s.Color].isValid())
      f.setForeground(colors_[s.Color]);
    if (s.VAlign == 1) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    if (s.VAlign == 2) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    return f;
  }

  void Insert(const QString& Text) {
    if (Text.isEmpty()) return;
    cursor_.insertText(Text, CharFormat());
    // These two flags tell DropTrailingParagraph whether anything followed the last paragraph end.
    lastWasPar_ = false;
    paraHasContent_ = true;
  }

  // Applies the paragraph state to the block the cursor is in.
  void FinishParagraph() {
    const ParaState& p = Top().Para;
    QTextBlockFormat f;
    f.setAlignment(p.Align);
    // 720 twips, half an inch, become 720 / 15 = 48 pixels.
    f.setLeftMargin(p.LeftTw / kTwipsPerPixel);
    f.setRightMargin(p.RightTw / kTwipsPerPixel);
    f.setTextIndent(p.FirstTw / kTwipsPerPixel);
    f.setTopMargin(p.BeforeTw / kTwipsPerPixel);
    f.setBottomMargin(p.AfterTw / kTwipsPerPixel);
    if (p.LineTw != 0) {
      if (p.LineMult) {
        // \sl360 with \slmult1 gives 360 * 100 / 240 = 150 percent.
        f.setLineHeight(p.LineTw * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
      } else if (p.LineTw > 0) {
        f.setLineHeight(p.LineTw / kTwipsPerPixel, QTextBlockFormat::MinimumHeight);
      } else {
        f.setLineHeight(-p.LineTw / kTwipsPerPixel, QTextBlockFormat::FixedHeight);
      }
    }
    if (!p.Tabs.isEmpty()) f.setTabPositions(p.Tabs);
    cursor_.setBlockFormat(f);
    QTextBlock block = cursor_.block();
    if (p.Bullet) {
      if (!block.textList()) {
        QTextBlock prev = block.previous();
        // A bulleted paragraph right after a disc list joins it; otherwise it starts a list of its
        // own.
        if (prev.isValid() && prev.textList() && prev.textList()->format().style() == QTextListFormat::ListDisc) {
          prev.textList()->add(block);
        } else {
          QTextListFormat lf;
          lf.setStyle(QTextListFormat::ListDisc);
          // The list adds no indent, so the position comes from the paragraph's own margins.
          lf.setIndent(0);
          cursor_.createList(lf);
        }
      }
    } else if (block.textList()) {
      block.textList()->remove(block);
      // Set again after the removal, so the block ends up with exactly this format whatever
      // leaving the list did to it.
      cursor_.setBlockFormat(f);
    }
  }

  // RTF paragraph settings count as they stand at the paragraph's end, so they are applied to the
  // finished block before the next one is inserted. The new block starts with a blank format and
  // receives its own settings when it ends in turn.
  void Paragraph() {
    Flush();
    FinishParagraph();
    cursor_.insertBlock(QTextBlockFormat(), CharFormat());
    lastWasPar_ = true;
    paraHasContent_ = false;
  }

  // Rich texts end with a \par that closes their last paragraph rather than
  // opening an empty one.
  void DropTrailingParagraph() {
    if (!lastWasPar_ || paraHasContent_) return;
    QTextCursor c(&doc_);
    c.movePosition(QTextCursor::End);
    // The first block stays even when empty. Otherwise the empty last block goes: "a\par b\par"
    // builds three blocks and keeps two.
    if (!c.block().text().isEmpty() || c.block().blockNumber() == 0) return;
    // Selects the block separator in front of the empty paragraph, so that removing it joins the
    // two.
    c.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    c.removeSelectedText();
  }

  // Reads the optional number after a control word. Without digits Has is false, the result is 0
  // and a '-' is given back, to be read as text.
  int ReadNumber(bool& Has) {
    Has = false;
    bool negative = false;
    if (pos_ < data_.size() && data_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    long long value = 0;
    int digits = 0;
    while (pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '9') {
      // Digits after the tenth are passed over but not added, so the sum fits in long long
      // whatever the length; the limit below then brings it into the range of int.
      if (digits < 10) value = value * 10 + (data_[pos_] - '0');
      ++digits;
      ++pos_;
    }
    if (digits == 0) {
      if (negative) --pos_;
      return 0;
    }
    Has = true;
    value = std::min<long long>(value, 2147483647LL);
    return static_cast<int>(negative ? -value : value);
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Expects pos_ just behind the backslash. A letter starts a control word, another character is a
  // symbol of its own.
  void ControlSymbolOrWord() {
    if (pos_ >= data_.size()) return;
    const char c = data_[pos_];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      ++pos_;
      ControlSymbol(c);
      return;
    }
    const qsizetype start = pos_;
    while (pos_ < data_.size() &&
           ((data_[pos_] >= 'a' && data_[pos_] <= 'z') || (data_[pos_] >= 'A' && data_[pos_] <= 'Z')) &&
           pos_ - start < 32)
      ++pos_;
    const QByteArray word(data_.data() + start, pos_ - start);
    bool has = false;
    const int n = ReadNumber(has);
    // One blank belongs to the control word as its delimiter; a second one is text.
    if (pos_ < data_.size() && data_[pos_] == ' ') ++pos_;
    // Handled before the destination is looked at: raw data may hold braces and backslashes, so it
    // must be jumped over in skipped groups too.
    if (word == "bin") {
      Binary(has ? n : 0);
      return;
    }
    if (skipChars_ > 0 && word != "u") {
      // A control word stands for one skipped character after \uN only when
      // it produces text; formatting words are not counted.
      if (word == "tab" || word == "emdash" || word == "endash" || word == "bullet" || word == "lquote" ||
          word == "rquote" || word == "ldblquote" || word == "rdblquote") {
        --skipChars_;
        return;
      }
    }
    ControlWord(word, has, n);
  }

  void ControlSymbol(char c) {
    switch (c) {
      case '\'': {
        if (pos_ + 1 < data_.size() && Hex(data_[pos_]) >= 0 && Hex(data_[pos_ + 1]) >= 0) {
          // \'d6 gives 13 * 16 + 6 = 214. Followed by \'d0 it forms one character under code page
          // 936, once Flush decodes both together.
          const int b = Hex(data_[pos_]) * 16 + Hex(data_[pos_ + 1]);
          pos_ += 2;
          if (skipChars_ > 0) {
            --skipChars_;
          } else {
            AddByte(static_cast<unsigned char>(b));
          }
        } else {
          // Without two hex digits the two characters after the quote are passed over, at most up
          // to the end of the data.
          pos_ = std::min(pos_ + 2, data_.size());
        }
        return;
      }
      case '*':
        // The next control word in this group reads and clears the mark.
        Top().IgnorableNext = true;
        return;
      case '\\':
      case '{':
      case '}':
        // An escaped brace or backslash counts as one fallback character.
        if (skipChars_ > 0) {
          --skipChars_;
          return;
        }
        AddByte(static_cast<unsigned char>(c));
        return;
      case '~':
        AddText(QString(QChar(0x00A0)));
        return;
      case '_':
        AddText(QString(QChar(0x2011)));
        return;
      case '-':
        return;  // optional hyphen
      case '\r':
      case '\n':
        // A backslash at the end of a source line means the same as \par.
        Paragraph();
        return;
      default:
        return;
    }
  }

  void Binary(int Count) {
    // Compared with the bytes left instead of adding to pos_, so a huge count cannot overflow.
    if (Count < 0 || Count > data_.size() - pos_)
      throw ERtfError("RTF binary data of " + std::to_string(Count) + " bytes runs past the end of the text");
    pos_ += Count;
  }

  // Destinations whose content would otherwise turn up as document text. "pntext" and "listtext"
  // hold a written-out bullet for older readers, which would double the one made from the list
  // settings.
  static bool IsDestination(const QByteArray& w) {
    static const char* const kSkipped[] = {"info",
                                           "stylesheet",
                                           "pict",
                                           "object",
                                           "header",
                                           "footer",
                                           "headerl",
                                           "headerr",
                                           "headerf",
                                           "footerl",
                                           "footerr",
                                           "footerf",
                                           "footnote",
                                           "annotation",
                                           "pntext",
                                           "listtext",
                                           "fldinst",
                                           "filetbl",
                                           "rsidtbl",
                                           "listtable",
                                           "listoverridetable",
                                           "generator",
                                           "xmlnstbl",
                                           "themedata",
                                           "colorschememapping",
                                           "latentstyles",
                                           "datastore",
                                           "revtbl",
                                           "userprops",
                                           "nonshppict",
                                           "shp",
                                           "shpinst",
                                           "template",
                                           "author",
                                           "operator",
                                           "title",
                                           "subject",
                                           "keywords",
                                           "comment",
                                           "doccomm",
                                           "bkmkstart",
                                           "bkmkend",
                                           "txe",
                                           "xe",
                                           "tc",
                                           "pgdsctbl",
                                           "mmathPr",
                                           "ftnsep",
                                           "ftnsepc",
                                           "aftnsep",
                                           "aftnsepc",
                                           "pnseclvl"};
    for (const char* s : kSkipped)
      if (w == s) return true;
    return false;
  }

  void ControlWord(const QByteArray& w, bool Has, int n) {
    // The reference stays valid because nothing called from here pushes onto or pops from stack_.
    GroupState& g = Top();
    const bool ignorable = g.IgnorableNext;
    g.IgnorableNext = false;
    // Groups opened inside a skipped one copy its destination, so they are skipped as well until
    // the outer group closes.
    if (g.Destination == Dest::Skip) return;
    if (w == "pn") {
      // The old bullet destination: its \pnlvlblt marks a bulleted paragraph.
      Flush();
      g.Destination = Dest::ListLevel;
      return;
    }
    if (g.Destination == Dest::ListLevel) {
      // The bullet belongs to the paragraph around the destination's group.
      ParaState& para = stack_.size() > 1 ? stack_[stack_.size() - 2].Para : g.Para;
      if (w == "pnlvlblt") para.Bullet = true;
      if (w == "pnlvlbody" || w == "pnlvlcont") para.Bullet = false;
      return;
    }
    if (w == "fonttbl") {
      // Text read so far must be decoded with the old fonts before they are cleared.
      Flush();
      fonts_.clear();
      g.Destination = Dest::FontTable;
      fontEntry_ = -1;
      return;
    }
    if (w == "colortbl") {
      Flush();
      colors_.clear();
      red_ = green_ = blue_ = 0;
      colorSet_ = false;
      g.Destination = Dest::ColorTable;
      return;
    }
    // \* in front of a word that is not understood means the group may be dropped whole. "pn" was
    // already dealt with above.
    if (IsDestination(w) || (ignorable && !IsKnownWord(w))) {
      Flush();
      g.Destination = Dest::Skip;
      return;
    }
    if (g.Destination == Dest::ColorTable) {
      int* channel = w == "red" ? &red_ : w == "green" ? &green_ : w == "blue" ? &blue_ : nullptr;
      if (channel) {
        *channel = std::clamp(n, 0, 255);
        // Set even for a value of 0, so "\red0\green0\blue0;" is a real black and not an invalid
        // entry.
        colorSet_ = true;
      }
      return;
    }
    if (g.Destination == Dest::FontTable || g.Destination == Dest::FontEntryName) {
      if (w == "f") {
        // Several entries may stand in one group; a name still open is stored under the old number
        // before fontEntry_ moves on.
        if (!fontName_.isEmpty() || !fontBytes_.isEmpty()) StoreFontName();
        fontEntry_ = n;
        fonts_[n] = FontEntry{};
      } else if (w == "fcharset" && fontEntry_ >= 0) {
        // The name's bytes stay undecoded until StoreFontName, so the charset governs the whole
        // name.
        fonts_[fontEntry_].Charset = n;
      } else if (w == "u" && Has) {
        AddText(QString(QChar(static_cast<char16_t>(n < 0 ? n + 65536 : n))));
        skipChars_ = g.UcSkip;
      }
      return;
    }
    // From here on words may change the format, so the text before them is inserted with the old
    // one.
    Flush();
    CharState& ch = g.Char;
    ParaState& pa = g.Para;
    // "\b" and "\b1" switch on, "\b0" switches off.
    const bool on = !Has || n != 0;
    if (w == "ansicpg") {
      codePage_ = Has && n > 0 ? n : kDefaultCodePage;
    } else if (w == "deff") {
      defaultFont_ = n;
    } else if (w == "par" || w == "row") {
      // With "cell" written as a tab, each table row becomes one paragraph of tab-separated text.
      Paragraph();
    } else if (w == "line") {
      AddText(QString(QChar(QChar::LineSeparator)));
    } else if (w == "tab" || w == "cell") {
      AddText(QStringLiteral("\t"));
    } else if (w == "u") {
      if (Has) {
        // RTF writes the number as signed 16 bits, so values above 32767 arrive negative: -3913
        // stands for 65536 - 3913 = 61623.
        AddText(QString(QChar(static_cast<char16_t>(n < 0 ? n + 65536 : n))));
        skipChars_ = g.UcSkip;
      }
    } else if (w == "uc") {
      // The upper limit keeps a wrong number from swallowing much of the text.
      g.UcSkip = std::clamp(n, 0, 16);
    } else if (w == "plain") {
      ch = CharState{};
    } else if (w == "pard") {
      pa = ParaState{};
    } else if (w == "b") {
      ch.Bold = on;
    } else if (w == "i") {
      ch.Italic = on;
    } else if (w == "ul") {
      ch.Underline = on;
    } else if (w == "ulnone") {
      ch.Underline = false;
    } else if (w == "strike") {
      ch.Strike = on;
    } else if (w == "fs") {
      // A missing, zero or negative size gives 12 points; the largest is 3276 half points, or 1638
      // points.
      ch.HalfPoints = Has && n > 0 ? std::min(n, 3276) : 24;
    } else if (w == "f") {
      ch.Font = n;
    } else if (w == "cf") {
      ch.Color = n;
    } else if (w == "super") {
      ch.VAlign = on ? 1 : 0;
    } else if (w == "sub") {
      ch.VAlign = on ? 2 : 0;
    } else if (w == "nosupersub") {
      ch.VAlign = 0;
    } else if (w == "ql") {
      pa.Align = Qt::AlignLeft;
    } else if (w == "qr") {
      pa.Align = Qt::AlignRight;
    } else if (w == "qc") {
      pa.Align = Qt::AlignHCenter;
    } else if (w == "qj") {
      pa.Align = Qt::AlignJustify;
    } else if (w == "li") {
      pa.LeftTw = n;
    } else if (w == "ri") {
      pa.RightTw = n;
    } else if (w == "fi") {
      pa.FirstTw = n;
    } else if (w == "sb") {
      pa.BeforeTw = n;
    } else if (w == "sa") {
      pa.AfterTw = n;
    } else if (w == "sl") {
      pa.LineTw = n;
    } else if (w == "slmult") {
      pa.LineMult = n != 0;
    } else if (w == "tqr") {
      // Holds for the next tab stop only; \tx or \tb goes back to a left tab after using it.
      pa.NextTabType = QTextOption::RightTab;
    } else if (w == "tqc") {
      pa.NextTabType = QTextOption::CenterTab;
    } else if (w == "tqdec") {
      pa.NextTabType = QTextOption::DelimiterTab;
    } else if (w == "tx" || w == "tb") {
      // Stops beyond the 64th are ignored.
      if (pa.Tabs.size() < 64) pa.Tabs.append(QTextOption::Tab(n / kTwipsPerPixel, pa.NextTabType));
      pa.NextTabType = QTextOption::LeftTab;
    } else if (w == "ls") {
      // The list table is skipped, so its numbering styles are unknown here and each list shows as
      // bullets.
      pa.Bullet = n > 0;
    } else if (w == "bullet") {
      AddText(QString(QChar(0x2022)));
    } else if (w == "emdash") {
      AddText(QString(QChar(0x2014)));
    } else if (w == "endash") {
      AddText(QString(QChar(0x2013)));
    } else if (w == "lquote") {
      AddText(QString(QChar(0x2018)));
    } else if (w == "rquote") {
      AddText(QString(QChar(0x2019)));
    } else if (w == "ldblquote") {
      AddText(QString(QChar(0x201C)));
    } else if (w == "rdblquote") {
      AddText(QString(QChar(0x201D)));
    }
  }

  // Words that keep their meaning after \* (the old bullet destination).
  static bool IsKnownWord(const QByteArray& w) { return w == "pn"; }

  QTextDocument& doc_;
  QByteArrayView data_;
  qsizetype pos_ = 0;
  QTextCursor cursor_;
  std::vector<GroupState> stack_;
  QByteArray pending_;
  int codePage_ = kDefaultCodePage;
  int defaultFont_ = 0;
  std::map<int, FontEntry> fonts_;
  // Number of the font entry being read, -1 before the first \f of a table.
  int fontEntry_ = -1;
  QString fontName_;
  QByteArray fontBytes_;
  std::vector<QColor> colors_;
  int red_ = 0, green_ = 0, blue_ = 0;
  bool colorSet_ = false;
  int skipChars_ = 0;
  bool lastWasPar_ = false;
  bool paraHasContent_ = false;
};

}  // namespace

bool IsRtf(QByteArrayView Data) {
  qsizetype i = 0;
  while (i < Data.size() && (Data[i] == ' ' || Data[i] == '\r' || Data[i] == '\n' || Data[i] == '\t')) ++i;
  // Only the prefix is compared, so "{\rtf1" passes. Empty or blank data leaves an empty slice and
  // gives false.
  return Data.sliced(i).startsWith("{\\rtf");
}

void ReadRtf(QTextDocument& Document, QByteArrayView Data) {
  if (!IsRtf(Data)) {
    Document.clear();
    QTextCursor c(&Document);
    QString text = endo::codepage::FromGb(Data);
    // Makes each line end a single character, so that it starts one paragraph.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    c.insertText(text);
    return;
  }
  Reader reader(Document, Data);
  try {
    reader.Run();
  } catch (const ERtfError&) {
    // Drops what was built before the error, then passes the error on to the caller.
    Document.clear();
    throw;
  }
}

}  // namespace endo::richtext
