// The report template stream: header, body, page records and object records,
// as template files (".rmf"), templates with description and preview
// (".rmt"), the "ReportForm" bytes and the snapshots around generation
// carry it.
//
//   header  version 40, sub-versions 0 and 4, the PrintBackColor byte
//   body    five report-information strings, a reserved byte 0, the
//           PrintVisibleOnly byte, u16 PrintToDefault, u16 DoublePass, the
//           printer name; per page the tag 255 and the page record; per
//           object of every page its object record; the tag 252 and the
//           dictionary stream
//   object  type code; for type 10 the class name; the page index byte; the
//           int32 absolute position after the record; the view record
//
// Older streams are read by the version rules at each step (the combined
// version is version x 100 + sub-version 1 x 10 + sub-version 2). Reading
// goes into a fresh set of pages, dictionary and options which replaces the
// report's only when the whole stream was read: a damaged stream changes
// nothing.
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/base/atomic_file.h"
#include "platform/base/scoped_value.h"
#include "platform/base/stream.h"
#include "platform/core/message_box.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_band.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_report.h"
#include "report/model/rm_view_record.h"

namespace {

// Together these make the combined version 40 * 100 + 0 * 10 + 4 = 4004, which passes the "above
// 4003" test in ReadTemplate, so the PrintBackColor byte that SaveToStream writes is read back.
constexpr quint8 kCurrentVersion = 40;
constexpr quint8 kCurrentSubVersion1 = 0;
constexpr quint8 kCurrentSubVersion2 = 4;
// Tags share one byte with the object type codes. Types run from 0 to kMaxObjectType and tags from
// 252 up; the body reader refuses a byte in between as unknown.
constexpr quint8 kTagPage = 255;
constexpr quint8 kTagDictionary = 252;
constexpr quint8 kTagOldDictionary = 254;
constexpr quint8 kTagEnd = 253;
constexpr quint8 kMaxObjectType = 10;
constexpr qint32 kReportFormVersion = 40;
// The word written for true. Readers take any nonzero word as true.
constexpr quint16 kTrueWord = 0xFFFF;

// A name ending in a dot has an empty suffix but still counts as having an extension, so "report."
// is used as it stands and gets nothing appended.
bool HasExtension(const QString& name) { return !QFileInfo(name).suffix().isEmpty() || name.endsWith(u'.'); }

// An end position read from the stream must lie ahead of Position and
// inside the stream.
void CheckEnd(TStream& stream, qint64 end, qint64 position, const char* what) {
  // Both limits are allowed: an end equal to the position is an empty record, and an end equal to
  // the stream size is a record that closes the stream.
  if (end < position || end > stream.Size())
    throw EReadError(std::string(what) + " end position " + std::to_string(end) + " outside the stream");
}

// Old coordinates: Round(Round(x * 50 / 18) * 96 / 254), halves to even.
// Coordinates of a damaged file can be anything: results beyond 32 bits are
// held at its ends instead of overflowing.
qint32 ClampToInt32(double v) {
  return qint32(std::clamp(v, double(std::numeric_limits<qint32>::min()), double(std::numeric_limits<qint32>::max())));
}

qint32 ConvertOldCoordinate(qint64 x) { return RMConvertOldCoordinate(x); }

// The bytes are copied, so the result may outlive the stream.
QByteArray StreamToBytes(TMemoryStream& s) {
  return QByteArray(reinterpret_cast<const char*>(s.Memory()), qsizetype(s.Size()));
}

void WriteAtomically(const QString& name, TMemoryStream& bytes) {
  endo::WriteFileAtomically(name.toStdString(),
                            std::string_view(reinterpret_cast<const char*>(bytes.Memory()), size_t(bytes.Size())));
}

}  // namespace

// Rounds twice, and the intermediate rounding is part of the result: 100 becomes 277.8, held as
// 278, and then 105.07, returned as 105.
qint32 RMConvertOldCoordinate(qint64 X) {
  return ClampToInt32(std::nearbyint(std::nearbyint(double(X) * 50.0 / 18.0) * 96.0 / 254.0));
}

// --- page record ---------------------------------------------------------------

void TRMPage::LoadFromStream(TStream& Stream, int CombinedVersion) {
  // The main version comes from the global, while CombinedVersion adds the sub-versions. Every
  // version test below stands for bytes that some streams lack, so a wrong test or a changed order
  // shifts all the fields behind it.
  const int v = RMStreamVersion;
  // Streams below version 27 hold no script, so an earlier one must not survive the load.
  Script.clear();
  if (v >= 24) {
    Type = RMReadByte(Stream);
    Caption = RMReadString(Stream);
    Name = RMReadString(Stream);
  }
  if (v >= 25) {
    Left = RMReadInt32(Stream);
    Top = RMReadInt32(Stream);
    Width = RMReadInt32(Stream);
    Height = RMReadInt32(Stream);
    Color = RMReadColor(Stream);
    BorderStyle = RMReadByte(Stream);
    Position = RMReadByte(Stream) != 0 ? 4 : 0;
  }
  // Size, sides, orientation and bin wait in locals, because ChangePaper takes them together once
  // the record is read and its paper sides are checked.
  qint32 size = RMReadInt32(Stream);
  qint32 paperWidth = RMReadInt32(Stream);
  qint32 paperHeight = RMReadInt32(Stream);
  const qint32 l = RMReadInt32(Stream), t = RMReadInt32(Stream), r = RMReadInt32(Stream), b = RMReadInt32(Stream);
  Margins = QMargins(l, t, r, b);
  quint8 orientation = RMReadByte(Stream);
  // Streams below version 23 hold six more bytes here; they are stepped over to reach the
  // PrintToPrevPage word.
  if (v < 23) Stream.Seek(6, soCurrent);
  PrintToPrevPage = RMReadWord(Stream) != 0;
  // A word that only streams below 4003 carry. It is read to keep the position right, and its
  // value is dropped.
  if (CombinedVersion < 4003) RMReadWord(Stream);
  // A page has at least one column; 0 (and a damaged negative count) reads as 1.
  Columns = std::max<qint32>(1, RMReadInt32(Stream));
  ColumnGap = RMReadInt32(Stream);
  qint32 bin = v >= 24 ? RMReadInt32(Stream) : 0;
  if (v >= 27) RMReadMemoByVersion(Stream, Script);
  // The local copy is still needed at the end, where older streams hand it to SetBackPicture.
  TRMPicture background;
  if (v > 32) RMReadPicture(Stream, background);
  BackGround = background;
  if (v > 33) {
    BackGroundLeft = RMReadInt32(Stream);
    BackGroundTop = RMReadInt32(Stream);
  }
  if (v > 39) {
    BackGroundWidth = RMReadInt32(Stream);
    BackGroundHeight = RMReadInt32(Stream);
  }
  if (CombinedVersion > 4000) AutoHCenter = RMReadByte(Stream) != 0;
  if (Stream.Position() > Stream.Size()) throw EReadError("Page record past the end of the stream");
  // No paper is negative or longer than a roll.
  for (const qint32 length : {paperWidth, paperHeight})
    if (length < 0 || length > kMaxPaperLength) throw EReadError("Page record with a paper size no paper has");
  ChangePaper(size, paperWidth, paperHeight, orientation, bin);
  // The sides stored stay when the printer's paper is that paper given the
  // other way round (upright for a landscape page): a template read and
  // written again holds what it held.
  if (RMGetPrinter()->IsSamePaper(paperHeight, paperWidth)) {
    PaperWidth = paperWidth;
    PaperHeight = paperHeight;
  }
  // Codes 0 and 1 are mapped to 3 and 2, and other values stay. The mapping gives neither 0 nor 1,
  // so a page saved after loading reads back with the same style.
  if (BorderStyle == 0)
    BorderStyle = 3;
  else if (BorderStyle == 1)
    BorderStyle = 2;
  // Version 33 is the one version with a background picture but no stored position, so the picture
  // is put at the left and top margins.
  if (v == 33) {
    BackGroundLeft = Margins.left();
    BackGroundTop = Margins.top();
  }
  // Streams below version 40 carry no background width and height. Their picture goes through
  // SetBackPicture instead, after the position has been settled.
  if (v < 40 && !BackGround.Empty()) SetBackPicture(background);
}

// Writes the layout of combined version 4004 without any version tests. The order must match the
// reads in LoadFromStream, and a new field needs a version test there so that older streams still
// load.
void TRMPage::SaveToStream(TStream& Stream) {
  RMWriteByte(Stream, Type);
  RMWriteString(Stream, Caption);
  RMWriteString(Stream, Name);
  RMWriteInt32(Stream, Left);
  RMWriteInt32(Stream, Top);
  RMWriteInt32(Stream, Width);
  RMWriteInt32(Stream, Height);
  RMWriteColor(Stream, Color);
  RMWriteByte(Stream, BorderStyle);
  RMWriteByte(Stream, Position);
  RMWriteInt32(Stream, Size);
  RMWriteInt32(Stream, PaperWidth);
  RMWriteInt32(Stream, PaperHeight);
  RMWriteInt32(Stream, Margins.left());
  RMWriteInt32(Stream, Margins.top());
  RMWriteInt32(Stream, Margins.right());
  RMWriteInt32(Stream, Margins.bottom());
  RMWriteByte(Stream, Orientation);
  RMWriteWord(Stream, PrintToPrevPage ? kTrueWord : 0);
  RMWriteInt32(Stream, Columns);
  RMWriteInt32(Stream, ColumnGap);
  RMWriteInt32(Stream, Bin);
  RMWriteMemo(Stream, Script);
  RMWritePicture(Stream, BackGround);
  RMWriteInt32(Stream, BackGroundLeft);
  RMWriteInt32(Stream, BackGroundTop);
  RMWriteInt32(Stream, BackGroundWidth);
  RMWriteInt32(Stream, BackGroundHeight);
  RMWriteByte(Stream, AutoHCenter ? 1 : 0);
}

// --- body ----------------------------------------------------------------------

// What a template stream holds besides the pages' objects, read aside until
// the whole stream was read.
struct TRMReport::LoadState {
  // The pages are created for the report being loaded but do not belong to it until CommitTemplate
  // takes them over. If reading fails, they disappear together with this state.
  explicit LoadState(TRMReport* report)
      : pages(std::make_unique<TRMPages>(report)), dictionary(std::make_unique<TRMDataDictionary>()) {}
  std::unique_ptr<TRMPages> pages;
  std::unique_ptr<TRMDataDictionary> dictionary;
  TRMReportInfo info;
  quint8 printBackColor = 1;
  quint8 printVisibleOnly = 0;
  quint16 printToDefault = 0;
  quint16 doublePass = 0;
  QString printerName;
  quint8 subVersion1 = 0, subVersion2 = 0;
  bool hasHeader = false;
  // Class names that could not be created are kept apart from damaged records, because the user
  // gets a different message for each.
  QStringList missingClasses;
  QStringList damagedObjects;
};

namespace {

// Reads the body into State under RMStreamVersion and the combined version.
class BodyReader {
 public:
  // The version is copied from RMStreamVersion here, so the caller has to set that global before
  // constructing the reader.
  BodyReader(TStream& stream, quint8 subVersion1, quint8 subVersion2)
      : s_(stream),
        v_(RMStreamVersion),
        sub1_(subVersion1),
        combined_(RMStreamVersion * 100 + subVersion1 * 10 + subVersion2) {}

  // Page records must come before the objects that name them by index. Coordinates are converted
  // and AfterLoad runs only after the loop, when every page and object is in place.
  template <class State>
  void Read(State& st) {
    if (combined_ > 4001) {
      st.info.Title = RMReadString(s_);
      st.info.Author = RMReadString(s_);
      st.info.Company = RMReadString(s_);
      st.info.CopyRight = RMReadString(s_);
      st.info.Comment = RMReadString(s_);
    }
    // At this point the flag only tells whether the reserved byte is present, which streams up to
    // version 31 lack. The next test widens it for the coordinates.
    bool oldCoordinates = v_ <= 31;
    if (!oldCoordinates) RMReadByte(s_);
    // Sub-version 2 is left out of this sum: 38 with sub-version 0 gives 3800 and counts as old,
    // while 38 with sub-version 1 gives 3810 and does not.
    if (v_ * 100 + sub1_ * 10 < 3801) oldCoordinates = true;
    st.printVisibleOnly = v_ > 34 ? RMReadByte(s_) : 0;
    st.printToDefault = RMReadWord(s_);
    st.doublePass = RMReadWord(s_);
    st.printerName = RMReadStringByVersion(s_);

    TRMPages& pages = *st.pages;
    // The end of the stream closes the body as well as the end tag does. Bodies written by
    // TRMPages::SaveToStream rely on this, as they finish with the dictionary and no end tag.
    while (s_.Position() < s_.Size()) {
      const quint8 tag = RMReadByte(s_);
      if (tag == kTagPage) {
        TRMPage* page = pages.Add();
        page->LoadFromStream(s_, combined_);
        if (v_ <= 23) NameOldPage(pages, page);
      } else if (tag == kTagDictionary || tag == kTagOldDictionary) {
        // A dictionary behind the older tag is marked with version -1 instead of the stream's
        // version, and this has to be set before its LoadFromStream runs.
        st.dictionary->StreamVersion = tag == kTagDictionary ? v_ : -1;
        st.dictionary->LoadFromStream(s_);
      } else if (tag == kTagEnd) {
        break;
      } else if (tag > kMaxObjectType) {
        throw EReadError("Unknown tag " + std::to_string(tag) + " at " + std::to_string(s_.Position() - 1));
      } else {
        ReadObject(tag, pages, st.missingClasses, st.damagedObjects);
      }
    }
    // ReadObject leaves this global on the page of the last object read; it is cleared as soon as
    // the records are done.
    RMCurrentPage = nullptr;
    // Comes before AfterLoad, so that the objects already have their converted coordinates when it
    // is called.
    if (oldCoordinates) ConvertCoordinates(pages);
    for (int i = 0; i < pages.GetCount(); ++i) {
      TRMPage* page = pages.GetPage(i);
      for (int k = 0; k < page->ObjectCount(); ++k) page->Object(k)->AfterLoad();
    }
  }

 private:
  // Pages of streams up to version 23 carry no name: "Page" + the smallest
  // free number among the pages read so far.
  static void NameOldPage(TRMPages& pages, TRMPage* page) {
    // The new page is already in the list, so it is left out of the comparison. The first page of
    // an old stream becomes "Page1", the second "Page2".
    for (int n = 1;; ++n) {
      const QString candidate = QStringLiteral("Page") + QString::number(n);
      bool taken = false;
      for (int i = 0; i < pages.GetCount() && !taken; ++i)
        taken = pages.GetPage(i) != page && pages.GetPage(i)->Name == candidate;
      if (!taken) {
        page->Name = candidate;
        return;
      }
    }
  }

  void ReadObject(quint8 type, TRMPages& pages, QStringList& missing, QStringList& damaged) {
    // The tag byte has been read already, so this is the offset at which the record begins. It is
    // used only to name the record in messages.
    const qint64 start = s_.Position() - 1;
    QString className;
    bool framedMemo = false;
    if (type == 10) {
      className = RMReadStringByVersion(s_);
      const QString upper = className.toUpper();
      // Both spellings carry eight extra bytes after the view record, skipped below. Only the TRM
      // spelling is turned into type 0; the TFR one stays type 10 and is created by its class
      // name.
      framedMemo = upper == QLatin1String("TFRFRAMEDMEMOVIEW") || upper == QLatin1String("TRMFRAMEDMEMOVIEW");
      if (upper == QLatin1String("TRMBDELOOKUPCONTROL") || upper == QLatin1String("TRMIBXLOOKUPCONTROL")) {
        className = QStringLiteral("TRMDBLookupControl");
      } else if (upper == QLatin1String("TRMFRAMEDMEMOVIEW")) {
        type = 0;
      }
    }
    const quint8 pageIndex = RMReadByte(s_);
    // Zero stands for "no end position", as in streams below version 29. A stored zero cannot be
    // confused with it, because CheckEnd refuses an end that lies before the current position.
    qint64 end = 0;
    if (v_ >= 29) {
      end = RMReadInt32(s_);
      CheckEnd(s_, end, s_.Position(), "Object record");
    }
    const QString label = className.isEmpty() ? RMViewClassNameOfType(type) : className;
    // Gives up one object and moves to the record behind it, so the rest of the template still
    // loads.
    auto skip = [&](const QString& reason) {
      // Without an end position a record cannot be skipped: the body is damaged.
      if (end == 0) throw EReadError(reason.toStdString());
      damaged.append(reason);
      s_.SetPosition(end);
    };
    if (pageIndex >= pages.GetCount()) {
      skip(label + QStringLiteral(" @") + QString::number(start) + QStringLiteral(": page ") +
           QString::number(pageIndex));
      return;
    }
    TRMPage* page = pages.GetPage(pageIndex);
    RMCurrentPage = page;
    std::unique_ptr<TRMView> view;
    try {
      view = RMCreateViewByType(type, className);
    } catch (const EClassNotFound&) {
      missing.append(className);
      if (end == 0) throw EReadError("Missing class " + className.toStdString() + " in a record without end");
      s_.SetPosition(end);
      return;
    }
    if (!view) {
      skip(QStringLiteral("type ") + QString::number(type) + QStringLiteral(" @") + QString::number(start));
      return;
    }
    // The plain pointer is kept because ownership moves to the page below, while the object is
    // still needed for its name.
    TRMView* object = view.get();
    try {
      object->LoadFromStream(s_);
      if (framedMemo) s_.Seek(8, soCurrent);
      // Running past the end is damage, but stopping short of it is accepted: the position is then
      // moved to the stored end, over whatever the view did not read.
      if (end != 0 && s_.Position() > end) throw EReadError("Object record runs past its end position");
      if (s_.Position() > s_.Size()) throw EReadError("Object record past the end of the stream");
    } catch (const std::exception&) {
      // Whatever exception the view raised costs just this object when an end position is known;
      // the half-read view is freed on return. Without an end position, skip throws and the whole
      // load fails.
      skip(label + QStringLiteral(" @") + QString::number(start));
      return;
    }
    page->AddObject(std::move(view));
    // Passes the loaded name through the virtual setter, now that the object belongs to its page.
    object->SetPropValue(QStringLiteral("Name"), object->Name);
    if (end != 0) s_.SetPosition(end);
  }

  // Converts the edges and derives the sizes from them, so objects that touched still touch. With
  // Left 10 and Width 10 the edges become 11 and 21 and the width 10; converting the width by
  // itself would give 11 and an edge at 22.
  static void ConvertCoordinates(TRMPages& pages) {
    for (int i = 0; i < pages.GetCount(); ++i) {
      TRMPage* page = pages.GetPage(i);
      if (page->Type != ptReport) continue;
      for (int k = 0; k < page->ObjectCount(); ++k) {
        TRMView* v = page->Object(k);
        // Both far edges have to be computed before Left and Top are overwritten. The sum is made
        // in 64 bits because damaged values could overflow 32.
        const qint32 right = ConvertOldCoordinate(qint64(v->Left) + v->Width);
        const qint32 bottom = ConvertOldCoordinate(qint64(v->Top) + v->Height);
        v->Left = ConvertOldCoordinate(v->Left);
        v->Top = ConvertOldCoordinate(v->Top);
        v->Width = ClampToInt32(double(right) - v->Left);
        v->Height = ClampToInt32(double(bottom) - v->Top);
      }
    }
  }

  TStream& s_;
  int v_;
  int sub1_;
  int combined_;
};

}  // namespace

// Writes all pages before the first object, since the reader rejects an object whose page index is
// not yet known.
void TRMPages::SaveToStream(TStream& Stream) {
  TRMReport* r = report_;
  RMWriteString(Stream, r->ReportInfo.Title);
  RMWriteString(Stream, r->ReportInfo.Author);
  RMWriteString(Stream, r->ReportInfo.Company);
  RMWriteString(Stream, r->ReportInfo.CopyRight);
  RMWriteString(Stream, r->ReportInfo.Comment);
  RMWriteByte(Stream, 0);
  RMWriteByte(Stream, r->PrintVisibleOnly);
  RMWriteWord(Stream, r->PrintToDefault);
  RMWriteWord(Stream, r->DoublePass);
  // A printer the list does not know is stored as the default printer.
  const TRMPrinterList* list = RMGetPrinterList();
  RMWriteString(Stream, list->StoredName(std::max(0, list->IndexOfName(r->PrinterName))));
  for (int i = 0; i < GetCount(); ++i) {
    RMWriteByte(Stream, kTagPage);
    GetPage(i)->SaveToStream(Stream);
  }
  for (int i = 0; i < GetCount(); ++i) {
    TRMPage* page = GetPage(i);
    for (int k = 0; k < page->ObjectCount(); ++k) {
      TRMView* v = page->Object(k);
      RMWriteByte(Stream, v->TypeCode);
      if (v->TypeCode == 10) RMWriteString(Stream, v->ClassName());
      RMWriteByte(Stream, quint8(i));
      // The end is known only after the view has written itself, so a zero holds its place and is
      // overwritten afterwards. Positions count from the start of the stream, so a written body
      // cannot be moved to another offset.
      const qint64 endAt = Stream.Position();
      RMWriteInt32(Stream, 0);
      v->SaveToStream(Stream);
      const qint64 end = Stream.Position();
      Stream.SetPosition(endAt);
      RMWriteInt32(Stream, qint32(end));
      Stream.SetPosition(end);
    }
  }
  RMWriteByte(Stream, kTagDictionary);
  r->Dictionary()->SaveToStream(Stream);
}

void TRMPages::LoadFromStream(TStream& Stream) {
  // A body alone carries no header. The main version must already be in RMStreamVersion and the
  // sub-versions in the report. Errors pass to the caller before anything is committed.
  TRMReport::LoadState state(report_);
  BodyReader(Stream, report_->StreamSubVersion1, report_->StreamSubVersion2).Read(state);
  state.subVersion1 = report_->StreamSubVersion1;
  state.subVersion2 = report_->StreamSubVersion2;
  // CommitTemplate overwrites PrintBackColor, so the report's present value is carried through the
  // state to survive.
  state.printBackColor = report_->PrintBackColor;
  report_->CommitTemplate(state);
}

// --- report --------------------------------------------------------------------

void TRMReport::ShowError(const QString& Text) {
  endo::MessageBox(nullptr, Text, RMLocalizedString(47206), MB_OK | MB_ICONERROR);
}

void TRMReport::ReadTemplate(TStream& Stream, LoadState& State) {
  quint8 version = RMReadByte(Stream);
  if (version > 35) {
    State.subVersion1 = RMReadByte(Stream);
    State.subVersion2 = RMReadByte(Stream);
  }
  // Headers up to 4003 have no such byte, and the report then keeps its present setting.
  State.printBackColor = PrintBackColor;
  if (version * 100 + State.subVersion1 * 10 + State.subVersion2 > 4003) State.printBackColor = RMReadByte(Stream);
  // A first byte below 21 is not taken as a version: the stream is rewound to its start, and that
  // byte is read again as part of a version 21 body.
  if (version < 21) {
    version = 21;
    Stream.SetPosition(0);
  }
  RMStreamVersion = version;
  RMErrorFlag = false;
  RMErrorMessage.clear();
  if (version > kCurrentVersion) throw EReadError("Unsupported template version " + std::to_string(version));
  BodyReader(Stream, State.subVersion1, State.subVersion2).Read(State);
}

// Call it only after a complete read. From here on the report's old pages and options are
// replaced, and the state cannot be committed twice.
void TRMReport::CommitTemplate(LoadState& State) {
  pages_->TakePages(*State.pages);
  State.pages->Clear();
  // After the swap the state holds the report's former dictionary and frees it when it goes out of
  // scope.
  dictionary_.swap(State.dictionary);
  ReportInfo = State.info;
  PrintBackColor = State.printBackColor;
  PrintVisibleOnly = State.printVisibleOnly;
  PrintToDefault = State.printToDefault;
  DoublePass = State.doublePass;
  StreamSubVersion1 = State.subVersion1;
  StreamSubVersion2 = State.subVersion2;
  SelectPrinter(State.printerName);
}

bool TRMReport::LoadFromStream(TStream& Stream) {
  RMActiveReport = this;
  // An empty stream counts as success and leaves the present template as it is.
  if (Stream.Size() - Stream.Position() <= 0) return true;
  LoadState state(this);
  try {
    ReadTemplate(Stream, state);
  } catch (const std::exception&) {
    // The global may still point to a page in the state, which is destroyed when this function
    // returns.
    RMCurrentPage = nullptr;
    ShowError(RMLocalizedString(47345));
    return false;
  }
  CommitTemplate(state);
  // Missing classes and damaged objects do not fail the load: the rest is already committed, the
  // user is told what was left out, and the result is true.
  if (!state.missingClasses.isEmpty()) {
    QString names;
    for (const QString& n : state.missingClasses) names += n + u'\r';
    ShowError(QStringLiteral("打开的报表含有以下未安装的组件：\r") + names +
              QStringLiteral("请改用报表组件面板中相应的组件"));
  }
  if (!state.damagedObjects.isEmpty())
    ShowError(QStringLiteral("以下对象已损坏，未能读取:\r") + state.damagedObjects.join(u'\r'));
  return true;
}

void TRMReport::SaveToStream(TStream& Stream) {
  RMActiveReport = this;
  RMStreamVersion = kCurrentVersion;
  // The report's sub-versions follow what is written, because TRMPages::LoadFromStream takes them
  // from here when it reads a body.
  StreamSubVersion1 = kCurrentSubVersion1;
  StreamSubVersion2 = kCurrentSubVersion2;
  RMWriteByte(Stream, kCurrentVersion);
  RMWriteByte(Stream, kCurrentSubVersion1);
  RMWriteByte(Stream, kCurrentSubVersion2);
  RMWriteByte(Stream, PrintBackColor);
  pages_->SaveToStream(Stream);
}

bool TRMReport::LoadFromFile(const QString& Name) {
  QString name = Name;
  // A file that exists under the exact name wins; the extension is tried only when there is none
  // and the name has no extension of its own.
  if (!QFileInfo::exists(name) && !HasExtension(name)) name += QStringLiteral(".rmf");
  if (!QFileInfo(name).isFile()) return false;
  TMemoryStream bytes;
  try {
    bytes.LoadFromFile(name.toStdString());
  } catch (const EStreamError& e) {
    ShowError(QString::fromStdString(e.what()));
    return false;
  }
  if (!LoadFromStream(bytes)) return false;
  // Set only after a successful load, so a failed one keeps the earlier file name.
  FileName = name;
  return true;
}

void TRMReport::SaveToFile(const QString& Name) {
  QString name = Name;
  if (!HasExtension(name)) name += QStringLiteral(".rmf");
  TMemoryStream bytes;
  // The whole template is built in memory first, so an exception while writing the records comes
  // before the file is touched.
  SaveToStream(bytes);
  WriteAtomically(name, bytes);
}

// ".rmt": the description lines as a memo list, the int32 position of the
// body, the picture (byte 0, or byte 1 and the graphic's bytes up to the
// body), then the body as version 40, sub-version 0.4 writes it.
void TRMReport::SaveTemplate(QString& Name, const QStringList& Description, const TRMPicture& Picture) {
  // Name is the caller's variable, so the caller sees the completed file name.
  if (!HasExtension(Name)) Name += QStringLiteral(".rmt");
  RMActiveReport = this;
  RMStreamVersion = kCurrentVersion;
  TMemoryStream s;
  RMWriteMemo(s, Description);
  const qint64 bodyAt = s.Position();
  RMWriteInt32(s, 0);
  if (Picture.Empty()) {
    RMWriteByte(s, 0);
  } else {
    RMWriteByte(s, 1);
    s.WriteBuffer(Picture.Bytes().constData(), Picture.Bytes().size());
  }
  const qint64 body = s.Position();
  s.SetPosition(bodyAt);
  RMWriteInt32(s, qint32(body));
  s.SetPosition(body);
  pages_->SaveToStream(s);
  WriteAtomically(Name, s);
}

// With Load set, the report's template is replaced and Description and Picture stay untouched.
// Without it, only those two are filled and the body is not read.
bool TRMReport::LoadTemplate(const QString& Name, QStringList& Description, TRMPicture& Picture, bool Load) {
  QString name = Name;
  if (!QFileInfo::exists(name) && !HasExtension(name)) name += QStringLiteral(".rmt");
  if (!QFileInfo(name).isFile()) return false;
  RMActiveReport = this;
  RMStreamVersion = kCurrentVersion;
  TMemoryStream s;
  QStringList description;
  TRMPicture picture;
  LoadState state(this);
  try {
    s.LoadFromFile(name.toStdString());
    RMReadMemo(s, description);
    const qint64 body = RMReadInt32(s);
    // The extra 1 makes room for the picture byte, which must lie between this position and the
    // body. It also keeps the picture length below from becoming negative.
    CheckEnd(s, body, s.Position() + 1, "Template body");
    if (RMReadByte(s) == 1) {
      QByteArray bytes(qsizetype(body - s.Position()), '\0');
      s.ReadBuffer(bytes.data(), bytes.size());
      picture.LoadFromBytes(TRMPicture::pkBitmap, bytes);
    }
    if (Load) {
      s.SetPosition(body);
      RMStreamVersion = kCurrentVersion;
      BodyReader(s, kCurrentSubVersion1, kCurrentSubVersion2).Read(state);
    }
  } catch (const std::exception&) {
    RMCurrentPage = nullptr;
    ShowError(RMLocalizedString(47345));
    return false;
  }
  if (Load) {
    // The file has no header, so the versions are the current constants and PrintBackColor stays
    // the report's own.
    state.subVersion1 = kCurrentSubVersion1;
    state.subVersion2 = kCurrentSubVersion2;
    state.printBackColor = PrintBackColor;
    CommitTemplate(state);
  } else {
    Description = description;
    Picture = picture;
  }
  return true;
}

// Brings template bytes into a comparable form by loading them into a temporary report and writing
// them again in the current layout. The result is empty when the bytes cannot be read in full.
QByteArray TRMReport::TemplateContent(const QByteArray& Bytes) {
  TRMReport report;
  const endo::ScopedValue active(RMActiveReport, &report);
  TFixedMemoryStream in(Bytes.constData(), Bytes.size());
  LoadState state(&report);
  try {
    report.ReadTemplate(in, state);
  } catch (const std::exception&) {
    RMCurrentPage = nullptr;
    return {};
  }
  // Content that lacks objects would pass for a smaller template, so an incomplete load gives no
  // content at all.
  if (!state.missingClasses.isEmpty() || !state.damagedObjects.isEmpty()) return {};
  report.CommitTemplate(state);
  for (int i = 0; i < report.Pages()->GetCount(); ++i) {
    TRMPage* page = report.Pages()->GetPage(i);
    for (int k = 0; k < page->ObjectCount(); ++k) {
      auto* band = dynamic_cast<TRMBandView*>(page->Object(k));
      if (!band) continue;
      // Clears the position and size along one axis of each band, depending on its kind, so
      // templates that differ only in these values give equal bytes.
      if (RMIsCrossBand(band->GetBandType()))
        band->Top = band->Height = 0;
      else
        band->Left = band->Width = 0;
    }
  }
  TMemoryStream out;
  report.SaveToStream(out);
  return StreamToBytes(out);
}

QByteArray TRMReport::WriteReportForm() {
  TMemoryStream s;
  RMWriteInt32(s, kReportFormVersion);
  if (StoreInDFM) {
    // The template gets a stream of its own because its end positions count from that stream's
    // start. ReadReportForm cuts out exactly these bytes, so the positions still fit when Loaded
    // reads them.
    TMemoryStream t;
    SaveToStream(t);
    RMWriteInt32(s, qint32(t.Size()));
    t.SaveToStream(s);
  }
  return StreamToBytes(s);
}

bool TRMReport::ReadReportForm(const QByteArray& Bytes) {
  TFixedMemoryStream s(Bytes.constData(), Bytes.size());
  try {
    RMReadInt32(s);
    if (!StoreInDFM) return true;
    const qint32 n = RMReadInt32(s);
    // The sum is made in 64 bits, and a negative length puts the end before the position, so
    // CheckEnd refuses it before any bytes are cut.
    CheckEnd(s, qint64(s.Position()) + n, s.Position(), "ReportForm");
    // The bytes are only put aside here; the template itself is read later, in Loaded.
    dfmTemplate_ = std::make_unique<QByteArray>(Bytes.mid(qsizetype(s.Position()), n));
  } catch (const EReadError&) {
    return false;
  }
  return true;
}

void TRMReport::Loaded() {
  if (StoreInDFM && dfmTemplate_) {
    // Moving the bytes out of the member makes the load happen once: a second call finds nothing
    // to read. The local keeps them alive while the stream reads.
    std::unique_ptr<QByteArray> bytes = std::move(dfmTemplate_);
    TFixedMemoryStream s(bytes->constData(), bytes->size());
    LoadFromStream(s);
  }
}
