/*
 * Turns a skin archive into the images, colours, margins and button lists that windows are painted
 * with, and tells the skin manager when they change. Bytes from a file or a stream go through
 * TSkinReader to find the .ini description; SkinParser then fills a fresh Content from that text
 * and the archive's bitmaps. TakeContent swaps the finished Content in, so a failed read leaves
 * the previous skin in force. skinPending_ stays true from the start of a load until that swap,
 * and the activation code uses it to avoid switching on with nothing to show. Requests to the
 * manager wait until Loaded has run.
 */
#include "skin/skin_data.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "skin/skin_bitmap.h"
#include "skin/skin_draw.h"
#include "skin/skin_ini.h"
#include "skin/skin_manager.h"
#include "skin/skin_reader.h"

namespace {

// Indexed by TSkinObjectKind, so the order must follow that enumeration, and kFrameCounts further
// down must follow the same order. Each text is also the section name looked up in the
// description. The last two kinds, Progress and menuBar, have readers of their own, and the loop
// in ReadContent stops before them.
constexpr const char* kObjectSections[] = {"GroupBoxEdge",
                                           "Toolbars",
                                           "Tabs",
                                           "StatusBarEdges",
                                           "ComboButton",
                                           "SunkEdge",
                                           "ExtraImages",
                                           "Headerbar",
                                           "MenuItem",
                                           "MenuBackground",
                                           "Scrollbar",
                                           "HorzScroll",
                                           "VertScroll",
                                           "HorzScrollThumb",
                                           "VertScrollThumb",
                                           "Trackbar.ThumbHorz",
                                           "Trackbar.ThumbVert",
                                           "Trackbar.ThumbLeft",
                                           "Trackbar.ThumbRight",
                                           "Trackbar.ThumbUp",
                                           "Trackbar.ThumbDown",
                                           "UpDown.Horz",
                                           "UpDown.Vert",
                                           "Progress",
                                           "menuBar"};
// Catches a missing or surplus name when the enumeration grows, but not two names in swapped
// places.
static_assert(std::size(kObjectSections) == static_cast<size_t>(TSkinObjectKind::Count));

constexpr size_t Index(TSkinObjectKind kind) { return static_cast<size_t>(kind); }

const QString kPersonality = QStringLiteral("Personality");
const QString kColours = QStringLiteral("Colours");

// The screen colour of a skin colour (system colours from the palette of the
// running application); used for the face brush.
QColor ResolveColour(TColor colour) {
  // A plain colour keeps red in its low byte, then green, then blue: 0x00FF8000 gives red 0, green
  // 128, blue 255.
  if (!endo::IsSystemColor(colour)) return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  // Without an application object there is no palette to ask, so one is derived from a light grey
  // button colour.
  const QPalette palette = qGuiApp != nullptr ? QGuiApplication::palette() : QPalette(QColor(0xF0, 0xF0, 0xF0));
  // For a system colour the low byte is the index. An index with no case of its own ends at the
  // palette's Button role, so the function gives a colour for whatever index arrives.
  switch (colour & 0xFF) {
    case 5:
      return palette.color(QPalette::Base);
    case 7:
    case 8:
    case 18:
      return palette.color(QPalette::WindowText);
    case 13:
      return palette.color(QPalette::Highlight);
    case 14:
      return palette.color(QPalette::HighlightedText);
    case 16:
      return palette.color(QPalette::Dark);
    case 20:
      return palette.color(QPalette::Light);
    default:
      return palette.color(QPalette::Button);
  }
}

// The glyphs of the skinned system menu: restore, maximise, minimise, close.
QImage MakeMenuImages() {
  // Four cells of 16 by 16 pixels side by side; the offsets 16, 32 and 48 below are the left edges
  // of the second, third and fourth glyph.
  QImage image(64, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setPen(QPen(Qt::black, 1));
  // Restore: two overlapping windows.
  p.drawRect(6, 3, 6, 5);
  p.drawLine(6, 4, 12, 4);
  // The white fill wipes out the part of the rear window that the front one covers. It is
  // temporary: the loop at the end makes these pixels transparent again.
  p.fillRect(3, 6, 7, 6, Qt::white);
  p.drawRect(3, 6, 6, 5);
  p.drawLine(3, 7, 9, 7);
  // Maximise: one window with a thick top.
  p.drawRect(16 + 3, 3, 9, 9);
  p.drawLine(16 + 3, 4, 16 + 12, 4);
  // Minimise: a bar at the bottom.
  p.fillRect(32 + 4, 10, 7, 2, Qt::black);
  // Close: a cross.
  p.drawLine(48 + 4, 4, 48 + 11, 11);
  // Each stroke of the cross is drawn twice, one pixel apart, which makes it two pixels wide.
  p.drawLine(48 + 5, 4, 48 + 12, 11);
  p.drawLine(48 + 11, 4, 48 + 4, 11);
  p.drawLine(48 + 12, 4, 48 + 5, 11);
  // The painter has to finish before the pixels are rewritten directly through scanLine.
  p.end();
  // White is the mask colour of the glyph sheet.
  for (int y = 0; y < image.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Format_ARGB32 is not premultiplied, so opaque white compares exactly, and 0 is a fully
      // transparent pixel. The black lines are left as drawn.
      if (row[x] == qRgba(255, 255, 255, 255)) row[x] = 0;
    }
  }
  return image;
}

// Upper case of ASCII letters only, as section names are compared.
QString AsciiUpper(const QString& text) {
  QString out = text;
  for (QChar& ch : out) {
    // QChar::toUpper would also change letters outside ASCII, and such names would then compare
    // differently. "Button1é" becomes "BUTTON1é" here.
    if (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) ch = QChar(ch.unicode() - 32);
  }
  return out;
}

// Whether the name starts with, or is, an upper-case ASCII word when its
// ASCII letters are upper-cased (as AsciiUpper does).
bool StartsWithAscii(QStringView name, const char* word) {
  const qsizetype n = static_cast<qsizetype>(std::strlen(word));
  // The length test comes first so that the loop cannot index past the end of a shorter name.
  if (name.size() < n) return false;
  for (qsizetype i = 0; i < n; ++i) {
    char16_t c = name[i].unicode();
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}
// With equal lengths, a matching start is a match of the whole name.
bool EqualsAscii(QStringView name, const char* word) {
  return name.size() == static_cast<qsizetype>(std::strlen(word)) && StartsWithAscii(name, word);
}

// Colour parts keep their low byte: 300 is 44, 256 is 0 (skins made
// elsewhere rely on it).
int LowByte(long long v) { return static_cast<int>(v & 0xFF); }

// Reads the description into a new skin; the images come from the archive.
class SkinParser {
 public:
  // Both arguments are kept as references, so the description and the archive reader must outlive
  // the parser.
  SkinParser(const TSkinIni& ini, const TSkinReader& entries) : ini_(ini), entries_(entries) {}

  // The entry an image key names, when the key names a ".bmp" entry at all.
  static QString ImageName(const QString& value) { return SkinImageEntryName(value); }
  bool NamesImage(const QString& section, const QString& key) const {
    // Tests the name alone. The archive may still hold no bytes for that entry, so an object
    // created on the strength of this test can end up with a null Bitmap.
    return !ImageName(ini_.ReadString(section, key, QString())).isEmpty();
  }
  // Each entry is decoded once and shared by every key that names it; the
  // decoded images of one skin stay within kMaxSkinDecodedBytes.
  QImage LoadEntryBitmap(const QString& section, const QString& key) const {
    const QString name = ImageName(ini_.ReadString(section, key, QString()));
    if (name.isEmpty()) return QImage();
    // Keyed by the lower-case name, so "Top.bmp" and "TOP.BMP" share one decoded image and count
    // once towards the limit.
    const QString entryKey = SkinLowerCase(name);
    if (const auto found = decoded_.find(entryKey); found != decoded_.end()) return found->second;
    // Read in place: an entry may be most of the archive.
    const std::string_view entry = entries_.EntryBytes(name);
    QImage image;
    if (!entry.empty()) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(entry.data());
      const size_t size = entry.size();
      // The size is estimated at four bytes a pixel before decoding, so a bitmap that would pass
      // the limit is refused before its pixels are unpacked. A bitmap of 1000 by 500 pixels asks
      // for 2,000,000 bytes here. The total then grows by the real size of the decoded image.
      if (decodedBytes_ + 4 * SkinBitmapPixels(bytes, size) > kMaxSkinDecodedBytes) {
        throw ESkinArchiveError("Skin archive damaged: bitmaps too large (more than " +
                                std::to_string(kMaxSkinDecodedBytes >> 20) + " MB in all)");
      }
      image = DecodeSkinBitmap(bytes, size);
      decodedBytes_ += image.sizeInBytes();
    }
    // A null image is stored as well, so an entry that is absent or cannot be decoded is looked up
    // once and not again for each key naming it. Copies of a QImage share their pixels, which
    // keeps the cache cheap.
    decoded_.emplace(entryKey, image);
    return image;
  }
  int Int(const QString& section, const QString& key, int def) const { return ini_.ReadInteger(section, key, def); }
  TColor Colour(const QString& section, const QString& key, TColor def) const {
    return ColourOf(ini_.Find(section, key), def);
  }
  // The default applies when the key is absent or its text is empty. Text without digits does not
  // count as empty: it goes to ParseSkinColour and comes out black.
  static TColor ColourOf(const QStringView* text, TColor def) {
    return text == nullptr || text->isEmpty() ? def : ParseSkinColour(*text);
  }
  // Three keys prefix+"R", "G", "B"; a colour only when all three are given.
  TColor Rgb(const QString& prefix, TColor current) const {
    const int r = Int(kPersonality, prefix + QLatin1Char('R'), -1);
    const int g = Int(kPersonality, prefix + QLatin1Char('G'), -1);
    const int b = Int(kPersonality, prefix + QLatin1Char('B'), -1);
    // A missing part reads as -1, and a negative one in the description is treated the same way.
    // The test has to come before LowByte, which would turn -1 into 255.
    if (r < 0 || g < 0 || b < 0) return current;
    return RGBColor(LowByte(r), LowByte(g), LowByte(b));
  }

  void ReadBorders(std::array<TDataSkinBorder, 4>& borders) const;
  void ReadColours(TSkinColours& colours, std::vector<TColor>& table) const;
  void ReadSysButtons(std::vector<TDataSkinSysButton>& buttons) const;
  void ReadButtons(TDataSkinButton& buttons, TColor buttonText) const;
  void ReadTitle(TDataSkinTitle& title) const;
  std::unique_ptr<TDataSkinObject> ReadProgress() const;
  std::unique_ptr<TDataSkinObject> ReadMenuBar() const;
  std::unique_ptr<TDataSkinObject> ReadSkinObject(const QString& section, const QString& secondImage,
                                                  TColor buttonText) const;

 private:
  const TSkinIni& ini_;
  const TSkinReader& entries_;
  // Mutable because the reading methods are const yet fill this cache and its running total. Both
  // last as long as the parser, so the limit applies to one skin at a time.
  mutable std::map<QString, QImage> decoded_;  // by lower-case entry name
  mutable int64_t decodedBytes_ = 0;
};

void SkinParser::ReadBorders(std::array<TDataSkinBorder, 4>& borders) const {
  for (TDataSkinBorder& border : borders) {
    // The name set in Content's constructor is the prefix of the keys. For "Left" these are
    // "LeftTopHeight", "LeftBotHeight", "LeftFrame" and so on, and the bare "Left" names the
    // image.
    const QString& b = border.Name;
    // The first two array slots are the upright borders. Both directions use the same two size
    // keys: for an upright border they are the fixed parts at top and bottom, for a level one
    // those at left and right. "TopTopHeight=8" therefore sets LeftWidth of the top border to 8.
    const bool vertical = &border == &borders[0] || &border == &borders[1];
    const int first = Int(kPersonality, b + QLatin1String("TopHeight"), 0);
    const int second = Int(kPersonality, b + QLatin1String("BotHeight"), 0);
    if (vertical) {
      border.TopHeight = first;
      border.BottomHeight = second;
      border.LeftWidth = border.RightWidth = 0;
    } else {
      border.LeftWidth = first;
      border.RightWidth = second;
      border.TopHeight = border.BottomHeight = 0;
    }
    // Window metrics divide the image by the frame count.
    border.Frame = std::max(1, Int(kPersonality, b + QLatin1String("Frame"), 1));
    border.Tile = Int(kPersonality, b + QLatin1String("Stretch"), 1);
    border.Trans = Int(kPersonality, b + QLatin1String("Trans"), 1);
    border.Bitmap = LoadEntryBitmap(kPersonality, b);
  }
}

void SkinParser::ReadColours(TSkinColours& c, std::vector<TColor>& table) const {
  c.WindowText = Colour(kColours, QStringLiteral("WindowText"), clWindowText);
  c.ButtonFace = Colour(kColours, QStringLiteral("ButtonFace"), clBtnFace);
  c.Scrollbar = Colour(kColours, QStringLiteral("Scrollbar"), clScrollBar);
  c.HilightText = Colour(kColours, QStringLiteral("HilightText"), clHighlightText);
  c.Hilight = Colour(kColours, QStringLiteral("Hilight"), clHighlight);
  // Falls back to the ButtonFace just read, not to a system colour, so ButtonFace must be read
  // before it.
  c.Menubar = Colour(kColours, QStringLiteral("Menubar"), c.ButtonFace);
  c.Menu = Colour(kColours, QStringLiteral("Menu"), clMenu);
  c.MenuText = Colour(kColours, QStringLiteral("MenuText"), clMenuText);
  c.ButtonText = Colour(kColours, QStringLiteral("ButtonText"), clBtnText);
  c.ButtonHilight = Colour(kColours, QStringLiteral("ButtonHilight"), clBtnHighlight);
  c.Buttonlight = Colour(kColours, QStringLiteral("Buttonlight"), clBtnHighlight);
  c.ButtonShadow = Colour(kColours, QStringLiteral("ButtonShadow"), clBtnShadow);
  c.ButtonDkShadow = Colour(kColours, QStringLiteral("ButtonDkShadow"), clBtnShadow);
  c.MenuBarText = Colour(kColours, QStringLiteral("MenuBarText"), clMenuText);
  c.TitleTextActive = Colour(kColours, QStringLiteral("TitleTextActive"), clCaptionText);
  c.TitleTextNoActive = Colour(kColours, QStringLiteral("TitleTextNoActive"), clInactiveCaptionText);

  table.clear();
  const QString key = QStringLiteral("color");
  for (qsizetype i = 0; i < ini_.SectionCount(); ++i) {
    const QStringView section = ini_.SectionName(i);
    // Each section whose name starts with "Colour", except "Colours" itself, adds one entry in the
    // order of the description. A section without the key still adds the default, so the entries
    // after it keep their positions: with Colour1, Colour2 and Colour3, the last is at index 2
    // even when Colour2 is empty.
    if (StartsWithAscii(section, "COLOUR") && !EqualsAscii(section, "COLOURS")) {
      table.push_back(ColourOf(ini_.FindIn(i, key), clWindowText));
    }
  }
}

void SkinParser::ReadSysButtons(std::vector<TDataSkinSysButton>& buttons) const {
  buttons.clear();
  // The names are gathered first and read in a second loop, so a description with too many buttons
  // is refused before any button image is decoded.
  std::vector<std::pair<QString, QString>> sections;  // name, upper-case name
  for (qsizetype i = 0; i < ini_.SectionCount(); ++i) {
    const QStringView name = ini_.SectionName(i);
    // The prefix test also matches "Buttons", which ReadButtons handles, and two dotted names that
    // are not title-bar buttons; these are passed over.
    if (!StartsWithAscii(name, "BUTTON") || EqualsAscii(name, "BUTTONS") || EqualsAscii(name, "BUTTON.RADIO") ||
        EqualsAscii(name, "BUTTON.CHECKBOX")) {
      continue;
    }
    const QString section = name.toString();
    QString upper = AsciiUpper(section);
    // Every button is laid out and painted with each caption.
    if (sections.size() >= static_cast<size_t>(kMaxSkinSysButtons)) {
      throw ESkinArchiveError("Skin description refused: more than " + std::to_string(kMaxSkinSysButtons) +
                              " title-bar buttons");
    }
    sections.emplace_back(section, std::move(upper));
  }
  for (const auto& [section, upper] : sections) {
    TDataSkinSysButton b;
    b.Name = upper;
    b.Action = Int(section, QStringLiteral("Action"), 0);
    b.Align = Int(section, QStringLiteral("Align"), 0);
    b.Xcoord = Int(section, QStringLiteral("Xcoord"), 0);
    b.Ycoord = Int(section, QStringLiteral("Ycoord"), 0);
    b.Visibility = Int(section, QStringLiteral("Visibility"), 0);
    b.Visibility1 = Int(section, QStringLiteral("Visibility1"), 0);
    b.CombineOp = Int(section, QStringLiteral("CombineOp"), -1);
    b.Frame = Int(section, QStringLiteral("frame"), 0);
    b.Bitmap = LoadEntryBitmap(section, QStringLiteral("ButtonImage"));
    // A missing, zero or negative count is guessed from the image's shape. A 66 by 22 image has
    // ratio 3.0 and gets 3 frames, a 132 by 22 image has ratio 6.0 and gets 6. A negative Action
    // forces 6, and so does having no image. A non-null QImage has a height above zero, so the
    // division is defined.
    if (b.Frame <= 0) {
      b.Frame = 6;
      if (!b.Bitmap.isNull()) {
        const double ratio = static_cast<double>(b.Bitmap.width()) / b.Bitmap.height();
        b.Frame = ratio <= 3.8 ? 3 : 6;
        if (b.Action < 0) b.Frame = 6;
      }
    }
    // These buttons show the window's icon instead of an image.
    if (b.Action == 3 || b.Action == 11) b.Bitmap = QImage();
    buttons.push_back(std::move(b));
  }

  // The three buttons of a maximised child window: minimise, restore, close.
  const QImage mdi = LoadEntryBitmap(QStringLiteral("MDICONTROLS"), QStringLiteral("Image"));
  // The sheet holds three buttons of four frames each, twelve cells in all. A 192-pixel sheet
  // gives 16-pixel cells: button i takes the 64 pixels starting at 64 * i. When the width is not a
  // multiple of twelve, the remaining columns at the right are unused.
  const int w = mdi.width() / 12;
  for (int i = 0; i < 3; ++i) {
    // These buttons are added even when the skin has no sheet for them, only without image or
    // offset, so the last three entries of the list are the child-window buttons in every skin.
    TDataSkinSysButton b;
    b.Action = 7 + i;
    b.Align = b.Visibility = b.Visibility1 = 100;
    b.Frame = 4;
    if (!mdi.isNull()) {
      b.Bitmap = mdi.copy(4 * w * i, 0, 4 * w, mdi.height());
      // Four pixels are added to each cell width, so 16-pixel cells give offsets of 60, 40 and 20
      // for minimise, restore and close.
      b.Xcoord = (3 - i) * (w + 4);
    }
    buttons.push_back(std::move(b));
  }
}

void SkinParser::ReadButtons(TDataSkinButton& b, TColor buttonText) const {
  const QString s = QStringLiteral("Buttons");
  b.LeftWidth = Int(s, QStringLiteral("LeftWidth"), 0);
  b.RightWidth = Int(s, QStringLiteral("RightWidth"), 0);
  b.TopHeight = Int(s, QStringLiteral("TopHeight"), 0);
  b.BottomHeight = Int(s, QStringLiteral("BottomHeight"), 0);
  b.Trans = Int(s, QStringLiteral("Trans"), 0);
  b.Bitmap = LoadEntryBitmap(s, QStringLiteral("Bitmap"));
  b.Tile = Int(s, QStringLiteral("Tile"), 0);
  b.CheckBitmap = LoadEntryBitmap(s, QStringLiteral("CheckButton"));
  b.RadioBitmap = LoadEntryBitmap(s, QStringLiteral("RadioButton"));
  b.NormalColour = Int(s, QStringLiteral("NormalColour"), -1);
  b.MouseOverColour = Int(s, QStringLiteral("MouseOverColour"), -1);
  b.PressedColour = Int(s, QStringLiteral("PressedColour"), -1);
  // Zero, the default for both counts, means "work it out from the image"; ReadContent replaces it
  // once the bitmaps are loaded.
  b.RadioButtonFrame = Int(s, QStringLiteral("RadioButtonFrame"), 0);
  b.CheckButtonFrame = Int(s, QStringLiteral("CheckButtonFrame"), 0);
  // The text colour of the Colours section stands in for each of these three that the description
  // leaves out, which is why the caller reads the colours first.
  b.NormalColour2 = Colour(s, QStringLiteral("NormalColour2"), buttonText);
  b.MouseOverColour2 = Colour(s, QStringLiteral("MouseOverColour2"), buttonText);
  b.PressedColour2 = Colour(s, QStringLiteral("PressedColour2"), buttonText);
}

void SkinParser::ReadTitle(TDataSkinTitle& t) const {
  t.Bitmap = LoadEntryBitmap(kPersonality, QStringLiteral("TextBack"));
  // The margin fields are reused for the caption text: its shift from the left and from the top,
  // and the strip clipped at the right. No key supplies a bottom margin, so it is set to 0.
  t.LeftWidth = Int(kPersonality, QStringLiteral("TextShift"), 0);
  t.TopHeight = Int(kPersonality, QStringLiteral("TextShiftVert"), 0);
  t.RightWidth = Int(kPersonality, QStringLiteral("TextRightClip"), 0);
  t.BottomHeight = 0;
  t.TextAlignment = Int(kPersonality, QStringLiteral("TextAlignment"), 0);
  t.Textbackground = Int(kPersonality, QStringLiteral("Textbackground"), 0);
  t.FontHeight = Int(QStringLiteral("Fonts"), QStringLiteral("FontHeight"), 14);
  t.TXTBackleft = Int(kPersonality, QStringLiteral("TXTBackleft"), 0);
  t.TXTBackRight = Int(kPersonality, QStringLiteral("TXTBackRight"), 0);
  // clNone remains when any of the three colour parts is missing, so it marks a title text colour
  // the skin does not give.
  t.ActiveText = Rgb(QStringLiteral("ActiveText"), clNone);
  t.InActiveText = Rgb(QStringLiteral("InActiveText"), clNone);
}

std::unique_ptr<TDataSkinObject> SkinParser::ReadProgress() const {
  const QString s = QStringLiteral("Progress");
  // Without an image name there is no object at all, and Object returns null for this kind.
  // ReadMenuBar and ReadSkinObject follow the same rule.
  if (!NamesImage(s, QStringLiteral("Bitmap"))) return nullptr;
  // A TDataSkinBorder, because the bar needs a second image for the filled part, and BorderObject
  // finds it by this type.
  auto o = std::make_unique<TDataSkinBorder>();
  o->Name = s;
  o->Bitmap = LoadEntryBitmap(s, QStringLiteral("Bitmap"));
  o->Bitmap2 = LoadEntryBitmap(s, QStringLiteral("Chunk"));
  o->Style = Int(s, QStringLiteral("Style"), 0);
  o->LeftWidth = Int(s, QStringLiteral("LeftWidth"), 0);
  o->RightWidth = Int(s, QStringLiteral("RightWidth"), 0);
  o->TopHeight = Int(s, QStringLiteral("TopHeight"), 0);
  o->BottomHeight = Int(s, QStringLiteral("BottomHeight"), 0);
  o->Trans = Int(s, QStringLiteral("Trans"), 0);
  o->Tile = Int(s, QStringLiteral("Tile"), 0);
  return o;
}

std::unique_ptr<TDataSkinObject> SkinParser::ReadMenuBar() const {
  const QString key = QStringLiteral("menuBar");
  // The menu bar has no section of its own: its image and tiling keys sit in Personality under
  // their own names, so ReadSkinObject cannot read it.
  if (!NamesImage(kPersonality, key)) return nullptr;
  auto o = std::make_unique<TDataSkinObject>();
  o->Name = key;
  o->Bitmap = LoadEntryBitmap(kPersonality, key);
  o->TopHeight = o->BottomHeight = 0;
  o->Tile = Int(kPersonality, QStringLiteral("TileMenu"), 0);
  // The side widths default to 1 here, not to 0 as for the other objects.
  o->LeftWidth = Int(kPersonality, QStringLiteral("TileLeftMenu"), 1);
  o->RightWidth = Int(kPersonality, QStringLiteral("TileRightMenu"), 1);
  return o;
}

std::unique_ptr<TDataSkinObject> SkinParser::ReadSkinObject(const QString& s, const QString& secondImage,
                                                            TColor buttonText) const {
  if (!NamesImage(s, QStringLiteral("Image"))) return nullptr;
  std::unique_ptr<TDataSkinObject> o;
  // The second image's key also selects the type. An empty key gives a plain TDataSkinObject with
  // a Style; any other text gives a TDataSkinBorder with Bitmap2, for which Style is not read.
  // ReadContent and BorderObject depend on this choice.
  if (secondImage.isEmpty()) {
    o = std::make_unique<TDataSkinObject>();
    o->Style = Int(s, QStringLiteral("Style"), 0);
  } else {
    auto border = std::make_unique<TDataSkinBorder>();
    border->Bitmap2 = LoadEntryBitmap(s, secondImage);
    o = std::move(border);
  }
  o->Name = s;
  o->Bitmap = LoadEntryBitmap(s, QStringLiteral("Image"));
  o->LeftWidth = Int(s, QStringLiteral("LeftWidth"), 0);
  o->RightWidth = Int(s, QStringLiteral("RightWidth"), 0);
  o->TopHeight = Int(s, QStringLiteral("TopHeight"), 0);
  o->BottomHeight = Int(s, QStringLiteral("BottomHeight"), 0);
  o->Trans = Int(s, QStringLiteral("Trans"), 0);
  o->Tile = Int(s, QStringLiteral("Tile"), 0);
  // Values above 1 are turned into 0, so "Tile=2" reads like "Tile=0"; 1 and anything below it are
  // kept as given.
  if (o->Tile > 1) o->Tile = 0;
  o->NormalColour = Int(s, QStringLiteral("NormalColour"), -1);
  o->MouseOverColour = Int(s, QStringLiteral("MouseOverColour"), -1);
  o->PressedColour = Int(s, QStringLiteral("PressedColour"), -1);
  o->NormalColour2 = Colour(s, QStringLiteral("NormalColour2"), buttonText);
  o->MouseOverColour2 = Colour(s, QStringLiteral("MouseOverColour2"), buttonText);
  o->PressedColour2 = Colour(s, QStringLiteral("PressedColour2"), buttonText);
  return o;
}

// State images per object kind; 0 for the scroll thumbs, which the
// description gives.
constexpr int kFrameCounts[] = {2, 5, 5, 3, 4, 4, 5, 5, 5, 1, 23, 4, 4, 0, 0, 5, 5, 5, 5, 5, 5, 8, 8, 2, 2};
static_assert(std::size(kFrameCounts) == static_cast<size_t>(TSkinObjectKind::Count));

// Assumes frames 16 pixels wide in an image at least 16 high, and 13 pixels wide in a lower one,
// with no fewer than 4 frames. An 80 by 16 image gives 5; a 26 by 13 image would give 2 and is
// raised to 4.
int FramesFromWidth(const QImage& image) {
  if (image.isNull()) return 4;
  return std::max(4, image.width() / (image.height() >= 16 ? 16 : 13));
}

}  // namespace

// The kind indexes the table directly, so it must be below Count.
QString SkinObjectSectionName(TSkinObjectKind kind) { return QString::fromLatin1(kObjectSections[Index(kind)]); }

TColor ParseSkinColour(const QString& text) { return ParseSkinColour(QStringView(text)); }

// Takes the first three runs of digits as red, green and blue, whatever stands between them.
// "255,128,0" takes 255 and 128 at the commas and 0 at the end of the text. A fourth run is
// ignored, and a minus sign is just another separator.
TColor ParseSkinColour(QStringView text) {
  // A run of digits past the 32-bit range does not convert: that part is 0.
  constexpr long long kNoNumber = -1, kTooLarge = -2;
  long long values[3] = {0, 0, 0};
  int taken = 0;
  long long number = kNoNumber;
  auto take = [&] {
    // Past the third part nothing is stored, but the number is still reset, so the array cannot be
    // overrun by longer text.
    if (taken < 3) values[taken++] = number == kTooLarge ? 0 : number;
    number = kNoNumber;
  };
  for (const QChar ch : text.trimmed()) {
    if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) {
      if (number == kTooLarge) continue;
      number = (number < 0 ? 0 : number) * 10 + (ch.unicode() - '0');
      // Stopping here keeps the multiplication far from overflow however many digits follow. The
      // rest of the run is skipped, and the whole part counts as 0: "2147483648,5,6" gives 0, 5,
      // 6.
      if (number > 2147483647) number = kTooLarge;
    } else if (number != kNoNumber) {
      take();
    }
  }
  // A number that reaches the end of the text has no separator to finish it. It is accepted only
  // as the third part, so "255,128" yields 255, 0, 0.
  if (taken == 2 && number != kNoNumber) take();
  return RGBColor(LowByte(values[0]), LowByte(values[1]), LowByte(values[2]));
}

TSkinData::Content::Content() {
  // These names are more than labels: ReadBorders builds its key names from them, so they must be
  // set before it runs and must match the spelling in the description.
  borders[bsLeft].Name = QStringLiteral("Left");
  borders[bsRight].Name = QStringLiteral("Right");
  borders[bsTop].Name = QStringLiteral("Top");
  borders[bsBottom].Name = QStringLiteral("Bottom");
  title.Name = QStringLiteral("Title");
  buttons.Name = QStringLiteral("Buttons");
}

// Starts with an empty Content, not a null one, so Object and BorderObject can be called before
// any skin is loaded and simply return null.
TSkinData::TSkinData(QObject* owner)
    : QObject(owner),
      content_(std::make_unique<Content>()),
      faceBrush_(ResolveColour(clBtnFace)),
      menuImages_(MakeMenuImages()) {
  AddDefaultSkin3rd();
}

TSkinData::~TSkinData() {
  // The form skins of this component go first; a pending action for it is
  // dropped, so nothing uses the component once it is gone.
  if (SkinManager) SkinManager->RemoveSkinData(this);
}

// Registers the component with the manager and acts on the values stored so far. A main form
// installs the hook and asks for delayed skinning; the other two form types switch the manager on
// and skin the parent window at once. NotifySkinChanged calls this again when the manager no
// longer exists.
void TSkinData::Loaded() {
  loaded_ = true;
  TSkinManage* manager = CreateSkinManager();
  manager->AddSkinData(this);
  switch (skinFormtype_) {
    case sfMainform:
      manager->InstallHook();
      if (active_) {
        if (skinPending_) {
          // If the flag stayed on, a later SetActive(true) would return at its first comparison
          // and no window would ever be skinned by it.
          active_ = false;
        } else {
          manager->DelayAction(TSkinManage::kActionSkin, TSkinManage::kDelayMs);
          manager->PendingSkinData = this;
        }
      }
      break;
    case sfOnlyThisForm:
    case sfDialog:
      manager->Active = true;
      ++manager->ActivationCount;
      // The parent may be something other than a widget, or a widget inside another window; only a
      // top-level window is skinned here.
      if (auto* owner = qobject_cast<QWidget*>(parent()); owner && owner->isWindow()) manager->SkinWindow(owner);
      break;
  }
}

// Fills skin3rd_ with "class=kind" lines that map control classes of component libraries to the
// kind of control they are skinned as. A few lines occur twice and both copies are kept, so code
// reading the list should not expect unique class names.
void TSkinData::AddDefaultSkin3rd() {
  static const char* const kMap[] = {"TTBDock=Panel",
                                     "TTBToolbar=Panel",
                                     "TDorozUvMView=scrollbar",
                                     "TDorozUvView=scrollbar",
                                     "TRzButton=button",
                                     "TRzCheckGroup=CheckGroup",
                                     "TRzRadioGroup=Radiogroup",
                                     "TRzRadioButton=Radiobutton",
                                     "TRzCheckBox=Checkbox",
                                     "TRzButtonEdit=Edit",
                                     "TRzDBRadioGroup=Radiogroup",
                                     "TRzDBRadioButton=Radiobutton",
                                     "TRzDBCheckBox=Checkbox",
                                     "TDBCheckboxEh=Checkbox",
                                     "TDBCheckboxEh=Checkbox",
                                     "TLMDCHECKBOX=Checkbox",
                                     "TLMDDBCHECKBOX=Checkbox",
                                     "TLMDRadiobutton=Radiobutton",
                                     "TLMDGROUPBOX=Panel",
                                     "TLMDSIMPLEPANEL=Panel",
                                     "TLMDDBCalendar=Panel",
                                     "TLMDButtonPanel=Panel",
                                     "TLMDLMDCalculator=Panel",
                                     "TLMDHeaderPanel=Panel",
                                     "TLMDTechnicalLine=Panel",
                                     "TLMDLMDClock=Panel",
                                     "TLMDTrackbar=trackbar",
                                     "TLMDListCombobox=combobox",
                                     "TLMDCheckListCombobox=combobox",
                                     "TLMDHeaderListCombobox=combobox",
                                     "TLMDImageCombobox=combobox",
                                     "TLMDColorCombobox=combobox",
                                     "TLMDFontCombobox=combobox",
                                     "TLMDFontSizeCombobox=combobox",
                                     "TLMDFontSizeCombobox=combobox",
                                     "TLMDPrinterCombobox=combobox",
                                     "TLMDDriveCombobox=combobox",
                                     "TLMDCalculatorComboBox=combobox",
                                     "TLMDTrackBarComboBox=combobox",
                                     "TLMDCalendarComboBox=combobox",
                                     "TLMDRADIOGROUP=radiogroup",
                                     "TLMDCheckGroup=CheckGroup",
                                     "TLMDDBRADIOGROUP=radiogroup",
                                     "TLMDDBCheckGroup=CheckGroup",
                                     "TLMDEDIT=Edit",
                                     "TLMDMASKEDIT=Edit",
                                     "TLMDBROWSEEDIT=Edit",
                                     "TLMDEXTSPINEDIT=Edit",
                                     "TLMDCALENDAREDIT=Edit",
                                     "TLMDFILEOPENEDIT=Edit",
                                     "TLMDFILESAVEEDIT=Edit",
                                     "TLMDCOLOREDIT=Edit",
                                     "TLMDDBEDIT=Edit",
                                     "TLMDDBMASKEDIT=Edit",
                                     "TLMDDBEXTSPINEDIT=Edit",
                                     "TLMDDBSPINEDIT=Edit",
                                     "TLMDDBEDITDBLookup=Edit",
                                     "TLMDEDITDBLookup=Edit",
                                     "TDBLookupCombobox=Combobox",
                                     "TWWDBCombobox=Combobox",
                                     "TWWDBCombobox=Combobox",
                                     "TWWDBLookupCombo=Combobox",
                                     "TWWKeyCombo=Combobox",
                                     "TWWTempKeyCombo=combobox",
                                     "TWWDBDateTimePicker=Combobox",
                                     "TWWRADIOGROUP=radiogroup",
                                     "TDXDBPICKEDIT=Combobox",
                                     "TDXDBCALCEDIT=Combobox",
                                     "TDXDBIMAGEEDIT=Combobox",
                                     "TDXDBPOPUPEDIT=Combobox",
                                     "TDXDBEXTLOOKUPEDIT=Combobox",
                                     "TDXDBLOOKUPEDIT=Combobox",
                                     "TDXDBDATEEDIT=Combobox",
                                     "TDXDATEEDIT=Combobox",
                                     "TDXPICKEDIT=Combobox",
                                     "TDXPOPUPEDIT=Combobox",
                                     "TDXDBCURRENCYEDIT=Edit",
                                     "TDXDBEDIT=Edit",
                                     "TDXDBMASKEDIT=Edit",
                                     "TDXDBHYPERLINKEDIT=Edit",
                                     "TDXEDIT=Edit",
                                     "TDXMASKEDIT=Edit",
                                     "TWWDBEDIT=Edit",
                                     "TDXBUTTONEDIT=Edit",
                                     "TDXCURRENCYEDIT=Edit",
                                     "TDXHYPERLINKEDIT=Edit",
                                     "TOVCPICTUREFIELD=Edit",
                                     "TOVCDBPICTUREFIELD=Edit",
                                     "TOVCSLIDEREDIT=Edit",
                                     "TOVCDBSLIDEREDIT=Edit",
                                     "TOVCSIMPLEFIELD=Edit",
                                     "TOVCDBSIMPLEFIELD=Edit",
                                     "TO32DBFLEXEDIT=Edit",
                                     "TOVCNUMERICFIELD=Edit",
                                     "TOVCDBNUMERICFIELD=Edit"};
  // Cleared first, so a repeated call restores the defaults and does not append them a second
  // time.
  skin3rd_.clear();
  for (const char* line : kMap) skin3rd_.append(QString::fromLatin1(line));
}

QString TSkinData::SkinStore() const { return QStringLiteral("(none)"); }

// Reads a file without touching the component. There are three outcomes: null when there is no
// such file, an exception when it cannot be read as a skin, and otherwise a result whose content
// is null if the archive was refused, with the reason in refusal.
std::shared_ptr<TSkinData::PreparedSkin> TSkinData::PrepareSkinFile(const QString& value) {
  QString path = value;
  // Paths written with backslashes are accepted on every platform: "skins\blue" is looked up as
  // "skins/blue".
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (path.isEmpty() || !QFileInfo(path).isFile()) return nullptr;
  auto prepared = std::make_shared<PreparedSkin>();
  prepared->stream.LoadFromFile(QFile::encodeName(path).toStdString());
  prepared->content = ReadSkin(prepared->stream, &prepared->refusal);
  return prepared;
}

void TSkinData::SetSkinFile(const QString& value) {
  // A file that cannot be read as a skin raises here, before anything of
  // the skin in force changes: its bytes, its name and its state.
  SetSkinFile(value, PrepareSkinFile(value));
}

// Applies what PrepareSkinFile has read. The name is stored and the skin marked pending even when
// prepared is null. The stream and content are moved out of prepared, so one prepared skin can be
// applied only once, even though the pointer is shared.
void TSkinData::SetSkinFile(const QString& value, std::shared_ptr<PreparedSkin> prepared) {
  skinPending_ = true;
  skinFile_ = value;
  if (!prepared) return;  // no such file: the previous skin stays in force
  skinStream_ = std::move(prepared->stream);
  if (prepared->content) {
    TakeContent(std::move(prepared->content));
  } else {
    // Another version: the previous skin objects stay, the skin pending.
    endo::skin::ShowSkinMessage(prepared->refusal);
  }
  // Reached for a refused archive too; the windows are then re-applied with the previous content.
  NotifySkinChanged();
}

void TSkinData::SetActive(bool value) {
  if (value == active_) return;
  active_ = value;
  // Before the component is loaded the value is only stored.
  if (!loaded_) return;
  const int code = value ? TSkinManage::kActionSkin : TSkinManage::kActionUnskin;
  // Switched on with no skin to show, the component stays off, as it does
  // when it is loaded so: counted on while no window was skinned, a later
  // switch-on would find it on already, and a skin loaded after would only
  // be re-applied to the windows skinned before, which are none.
  const bool nothingToShow = value && skinPending_;
  if (nothingToShow) active_ = false;
  switch (skinFormtype_) {
    // With nothing to show, a main form leaves before the manager is touched, while a single form
    // still records itself as the manager's pending component. A dialog only stores the value.
    case sfMainform:
      if (nothingToShow) return;
      CreateSkinManager()->DelayAction(code, TSkinManage::kDelayMs);
      // Relies on CreateSkinManager on the line before having set SkinManager.
      SkinManager->PendingSkinData = this;
      break;
    case sfOnlyThisForm:
      CreateSkinManager()->PendingSkinData = this;
      if (nothingToShow) return;
      SkinManager->DelayAction(code, TSkinManage::kDelayMs);
      break;
    case sfDialog:
      break;
  }
}

void TSkinData::NotifySkinChanged() {
  // Before Loaded has run, a new skin is only stored; Loaded then decides what to do with it.
  if (!loaded_) return;
  // The manager can be absent although the component is loaded. Loaded creates it and registers
  // the component again, and the lines below need it to exist.
  if (!SkinManager) Loaded();
  SkinManager->PendingSkinData = this;
  SkinManager->ResetFormButtons();
  SkinManager->DelayAction(TSkinManage::kActionReapply, TSkinManage::kDelayMs);
}

// Takes a stream through the reader to a finished Content without changing the component. A
// refused archive gives null with the reason in refusal, while an archive without a description
// raises. Callers must handle both.
std::unique_ptr<TSkinData::Content> TSkinData::ReadSkin(TMemoryStream& stream, QString* refusal) {
  TSkinReader reader;
  if (!reader.Load(stream, refusal)) return nullptr;
  TMemoryStream description;
  QString found;
  reader.FindEntry(QStringLiteral(".ini"), description, found);
  if (found.isEmpty()) throw ESkinArchiveError("Skin archive holds no skin description");
  // The view points into the description stream, which must stay alive and unchanged until
  // ReadContent returns.
  return ReadContent(
      std::string_view(reinterpret_cast<const char*>(description.Memory()), static_cast<size_t>(description.Size())),
      reader);
}

// Parses the bytes already in skinStream_. On a refusal or an exception the old content stays in
// force and skinPending_ stays true. The windows are not told; that is left to the caller.
bool TSkinData::LoadSkin() {
  skinPending_ = true;
  QString refusal;
  std::unique_ptr<Content> next = ReadSkin(skinStream_, &refusal);
  if (!next) {
    endo::skin::ShowSkinMessage(refusal);
    return false;
  }
  TakeContent(std::move(next));
  return true;
}

// Takes a description directly, with entries supplying the images. skinStream_ is not touched, so
// WriteSkinStream does not save a skin set this way.
void TSkinData::ParseSkinIni(std::string_view description, const TSkinReader& entries) {
  skinPending_ = true;
  TakeContent(ReadContent(description, entries));
}

// The one place where a new skin replaces the old. next must not be null, as it is dereferenced at
// once. The old Content is destroyed here, so pointers obtained earlier from Object or
// BorderObject are no longer valid.
void TSkinData::TakeContent(std::unique_ptr<Content> next) {
  content_ = std::move(next);
  faceBrush_ = QBrush(ResolveColour(content_->colours.ButtonFace));
  skinPending_ = false;
}

// Builds the whole skin in a new Content and returns it only when complete, so an exception from a
// bitmap or the button limit discards the half-built one. The colours come before the objects,
// which use the text colour as a default, and the frame counts come last because some depend on
// the loaded images.
std::unique_ptr<TSkinData::Content> TSkinData::ReadContent(std::string_view description, const TSkinReader& entries) {
  const TSkinIni ini(SkinDescriptionText(description));
  const SkinParser parser(ini, entries);
  auto next = std::make_unique<Content>();
  Content& c = *next;

  c.name = ini.ReadString(QStringLiteral("TitlebarSkin"), QStringLiteral("SkinName"), QString());
  parser.ReadBorders(c.borders);
  parser.ReadColours(c.colours, c.colourTable);
  parser.ReadSysButtons(c.sysButtons);
  const TColor buttonText = c.colours.ButtonText;
  parser.ReadButtons(c.buttons, buttonText);
  parser.ReadTitle(c.title);
  c.objects[Index(TSkinObjectKind::Progress)] = parser.ReadProgress();
  c.objects[Index(TSkinObjectKind::menuBar)] = parser.ReadMenuBar();
  // Relies on Progress coming after all the ordinary kinds in the enumeration. A new kind placed
  // behind it would not be read by this loop.
  for (size_t i = 0; i < Index(TSkinObjectKind::Progress); ++i) {
    const auto kind = static_cast<TSkinObjectKind>(i);
    QString second;
    if (kind == TSkinObjectKind::Tabs) {
      second = QStringLiteral("Border");
    } else if (kind == TSkinObjectKind::ComboButton) {
      // Any text that is not empty makes ReadSkinObject build a TDataSkinBorder, which the cast
      // below needs. Its Bitmap2 is filled from the mirrored image further down.
      second = QStringLiteral("****");
    } else if (kind == TSkinObjectKind::UpDownHorz || kind == TSkinObjectKind::UpDownVert) {
      second = QStringLiteral("GlyphImage");
    }
    c.objects[i] = parser.ReadSkinObject(SkinObjectSectionName(kind), second, buttonText);
  }
  // The static cast holds because the loop above passed a second key for ComboButton. The object
  // is null when the skin names no image for it.
  if (auto* combo = static_cast<TDataSkinBorder*>(c.objects[Index(TSkinObjectKind::ComboButton)].get());
      combo != nullptr && !combo->Bitmap.isNull()) {
    combo->Bitmap2 = combo->Bitmap;
    // Mirroring changes Bitmap2 alone: the two images share their pixels only until one of them is
    // written.
    MirrorBitmap(combo->Bitmap2);
  }

  // Frame counts.
  c.buttons.Frame = 5;
  // 0 asks for the count from the image; a negative count would divide the
  // image into nothing.
  for (auto [frames, image] : {std::pair{&c.buttons.RadioButtonFrame, &c.buttons.RadioBitmap},
                               std::pair{&c.buttons.CheckButtonFrame, &c.buttons.CheckBitmap}}) {
    // With a count of 0, an 80 by 16 check image gives 5 frames and a missing one gives 4. A count
    // of -2 skips this line and becomes 1 on the next.
    if (*frames == 0) *frames = FramesFromWidth(*image);
    if (*frames < 1) *frames = 1;
  }
  c.title.Frame = 2;
  for (size_t i = 0; i < c.objects.size(); ++i) {
    // Sets the scroll thumbs to 0 for the moment. The loop below must follow this one to give them
    // a usable count.
    if (c.objects[i]) c.objects[i]->Frame = kFrameCounts[i];
  }
  for (auto kind : {TSkinObjectKind::HorzScrollThumb, TSkinObjectKind::VertScrollThumb}) {
    if (auto& o = c.objects[Index(kind)]) {
      // Three frames when the description gives no count, and at least one when it gives 0 or
      // less, so the image width can be divided by it.
      o->Frame = std::max(1, ini.ReadInteger(SkinObjectSectionName(kind), QStringLiteral("FrameCount"), 3));
    }
  }

  return next;
}

// Reads what WriteSkinStream writes: a four-byte length, then the archive bytes. A length of 0 or
// below means no skin was stored, and the present one stays untouched.
void TSkinData::ReadSkinStream(TStream& stream) {
  int32_t count = 0;
  stream.ReadBuffer(&count, 4);
  if (count <= 0) return;
  // Checked before the old bytes are cleared and memory is set aside. A length of 5000 with 100
  // bytes left raises here and leaves skinStream_ as it was.
  if (count > stream.Size() - stream.Position()) throw EReadError("Stream read error");
  skinStream_.Clear();
  skinStream_.SetSize(count);
  skinStream_.SetPosition(0);
  stream.ReadBuffer(skinStream_.Memory(), count);
  LoadSkin();
}

// Writes the archive as it was loaded, not the parsed content. With no bytes it still writes the
// length 0, which ReadSkinStream needs in order to keep its place in the stream.
void TSkinData::WriteSkinStream(TStream& stream) const {
  const std::vector<uint8_t>& bytes = skinStream_.Bytes();
  const int32_t count = static_cast<int32_t>(bytes.size());
  stream.WriteBuffer(&count, 4);
  if (count > 0) stream.WriteBuffer(bytes.data(), count);
}

// A handler replaces the built-in rules altogether. Without one, DoSkin is only ever turned off;
// when no rule matches it keeps the caller's value, so the caller must set it beforehand. The
// class names are compared with regard to case.
void TSkinData::FilterFormClass(const QString& className, bool& DoSkin) {
  if (OnFormSkin) {
    OnFormSkin(this, className, DoSkin);
    return;
  }
  if (className == QLatin1String("SysMonthCal32")) {
    DoSkin = false;
  } else if (HasSkinControl(skinControls_, xcFrReport) && className.startsWith(QLatin1String("Tfr"))) {
    DoSkin = false;
  }
}

void TSkinData::DoSkinChanged() {
  if (OnSkinChanged) OnSkinChanged(this);
}

// Null for a kind the skin does not provide as well as for Count and beyond. The object belongs to
// the current content, so the caller must neither delete it nor keep it across a skin change.
const TDataSkinObject* TSkinData::Object(TSkinObjectKind kind) const {
  if (kind >= TSkinObjectKind::Count) return nullptr;
  return content_->objects[Index(kind)].get();
}

// The dynamic cast gives null for an absent object and for one stored without a second image. As
// ReadContent builds them, only Tabs, ComboButton, UpDownHorz, UpDownVert and Progress can return
// an object here.
const TDataSkinBorder* TSkinData::BorderObject(TSkinObjectKind kind) const {
  return dynamic_cast<const TDataSkinBorder*>(Object(kind));
}
