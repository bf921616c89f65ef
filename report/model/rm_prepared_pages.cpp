/*
 * Keeps the pages of a generated report as byte streams and turns them into page objects and back.
 * AppendPage adds a record whose stream holds just its version byte; BuildRecordPage reads the
 * objects behind that byte into a TRMPage that the record caches for drawing, hit tests and edits,
 * and SaveRecordPage writes them back. Export and the file read the stream, so edits reach them
 * only through SavePage. Building points the global RMCurrentPage at an object the record owns, so
 * Delete has to clear that pointer.
 */
#include "report/model/rm_prepared_pages.h"

#include <QPaintDevice>
#include <QPainter>
#include <QScopeGuard>
#include <QTransform>
#include <algorithm>
#include <limits>
#include <string>

#include "platform/base/atomic_file.h"
#include "platform/base/scoped_value.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"

namespace {

using endo::report::ScopedStreamVersion;

// Bytes a background record and a page header take at the least: four
// int32 and the picture block's kind and end position; end position, paper
// size, width, height and orientation.
constexpr qint64 kMinBackgroundBytes = 16 + 1 + 4;
// Bin and margins stay out of the sum, since streams below versions 29 and 24 lack them.
constexpr qint64 kMinPageHeaderBytes = 4 + 2 + 4 + 4 + 1;

[[noreturn]] void Damaged(const std::string& what) { throw EReadError("prepared report: " + what); }

std::unique_ptr<TMemoryStream> NewObjectStream() {
  auto stream = std::make_unique<TMemoryStream>();
  RMWriteByte(*stream, kPreparedStreamVersion);
  return stream;
}

// The report printer takes the page's paper; the page's metrics follow it.
// A paper the printer refuses becomes a user-defined size in the default bin.
void TakePaperMetrics(TRMEMFPage& Page) {
  TRMPrinter* printer = RMGetPrinter();
  try {
    printer->SetPrinterInfo(Page.PaperSize, Page.PaperWidth, Page.PaperHeight, Page.Orientation, Page.Bin, false);
  } catch (const Exception&) {
    printer->SetPrinterInfo(kCustomPaperSize, Page.PaperWidth, Page.PaperHeight, Page.Orientation, kDefaultBin, false);
  }
  printer->FillPageMetrics(Page.PageInfo);
}

// The page object of a record, rebuilt from its stream.
void BuildRecordPage(TRMEMFPage& Record, bool MeasureAutoWidth) {
  Record.Page.reset();
  auto page = std::make_unique<TRMPage>(Record.PaperSize, Record.PaperWidth, Record.PaperHeight, Record.Orientation,
                                        Record.Bin);
  page->Margins = Record.Margins;
  RMCurrentPage = page.get();
  // A damaged record frees the half-built page: it is no current page then.
  auto guard = qScopeGuard([built = page.get()] {
    if (RMCurrentPage == built) RMCurrentPage = nullptr;
  });
  TMemoryStream& s = *Record.Stream;
  s.SetPosition(0);
  // An empty stream has no version byte; it gets the current version and yields a page without
  // objects.
  ScopedStreamVersion version(s.Size() > 0 ? RMReadByte(s) : kPreparedStreamVersion);
  while (s.Position() < s.Size()) {
    std::unique_ptr<TRMView> view = RMReadViewWithType(s, true);
    view->PreparedMode = false;
    if (MeasureAutoWidth) {
      if (auto* memo = dynamic_cast<TRMMemoView*>(view.get()); memo && memo->AutoWidth()) {
        // The drawing goes to the measuring bitmap and is done for its effect on the memo; the
        // document mode is changed just for that.
        const endo::ScopedValue mode(RMDocumentMode, quint8(1));
        QPainter measure(&RMGlobals().MeasuringBitmap);
        memo->Draw(&measure);
      }
    }
    page->AddObject(std::move(view));
  }
  // From here the page stays current after the call: moving the pointer into the record does not
  // change the object's address.
  guard.dismiss();
  Record.Page = std::move(page);
}

void SaveRecordPage(TRMEMFPage& Record) {
  if (!Record.Page) return;
  // The records go to a new stream that replaces the old one after the last object, so a failed
  // write leaves the record's former bytes in place.
  auto stream = NewObjectStream();
  ScopedStreamVersion version(kPreparedStreamVersion);
  TRMPage* page = Record.Page.get();
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TRMView* view = page->Object(i);
    // PreparedMode is on just for the write and goes off on an exception too, because the view
    // lives on in the cached page.
    view->PreparedMode = true;
    view->PrintedMemo = view->Memo;
    try {
      RMWriteViewWithType(*stream, *view);
    } catch (...) {
      view->PreparedMode = false;
      throw;
    }
    view->PreparedMode = false;
  }
  Record.Stream = std::move(stream);
}

// Edges of -2147483648 and 2147483647 lie 4294967295 apart, which is held at 2147483647.
qint32 ClampToInt32(qint64 v) {
  return qint32(std::clamp<qint64>(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// In floating point: a damaged page's objects may lie anywhere.
QRectF ScaledRect(const TRMView* v, double sx, double sy, int dx, int dy) {
  return QRectF(v->Left * sx + dx, v->Top * sy + dy, v->Width * sx, v->Height * sy);
}

}  // namespace

TRMEMFPages::TRMEMFPages(TRMReport* Report) : report_(Report) {}

// Clear goes through Delete, so RMCurrentPage does not keep pointing to a page freed here.
TRMEMFPages::~TRMEMFPages() { Clear(); }

TRMEMFPage* TRMEMFPages::GetPage(int Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return pages_[size_t(Index)].get();
}

void TRMEMFPages::Clear() {
  while (!pages_.empty()) Delete(GetCount() - 1);
  bkPictures_.clear();
}

// Has to come before AppendPage for the pages that use the picture: with two pictures held, a new
// page takes index 1.
void TRMEMFPages::AddBkPicture(qint32 Left, qint32 Top, qint32 Width, qint32 Height, const TRMPicture& Picture) {
  auto bk = std::make_unique<TRMBkPicture>();
  bk->Left = Left;
  bk->Top = Top;
  bk->Width = Width;
  bk->Height = Height;
  bk->Picture = Picture;
  bkPictures_.push_back(std::move(bk));
}

TRMBkPicture* TRMEMFPages::GetBkPicture(int Index) const {
  if (Index < 0 || Index >= BkPictureCount()) return nullptr;
  return bkPictures_[size_t(Index)].get();
}

void TRMEMFPages::AppendPage(int Index, TRMPage* Page) {
  auto record = std::make_unique<TRMEMFPage>();
  record->Stream = NewObjectStream();
  // Set without a scope, so it still holds after the return for object records written next.
  RMStreamVersion = kPreparedStreamVersion;
  record->PaperSize = quint16(Page->Size & 0xFFFF);
  record->PaperWidth = Page->PaperWidth;
  record->PaperHeight = Page->PaperHeight;
  record->Orientation = Page->Orientation;
  record->Bin = Page->Bin;
  record->Margins = Page->Margins;
  record->PageInfo = Page->PageInfo;
  record->BkIndex = BkPictureCount() - 1;
  if (Index < 0 || Index >= GetCount())
    pages_.push_back(std::move(record));
  else
    pages_.insert(pages_.begin() + Index, std::move(record));
}

// The active report's event runs while the page count is still the old one; the generating
// report's event already finds the new page at the end.
void TRMEMFPages::AddPage(TRMPage* Page) {
  TRMReport* active = RMActiveReport;
  if (active && active->OnBeginPage) active->OnBeginPage(RMPageCounter);
  AppendPage(GetCount(), Page);
  TRMReport* current = RMGeneratingReport;
  if (current && current != active && current->OnBeginPage) current->OnBeginPage(RMPageCounter);
}

void TRMEMFPages::InsertPage(int Index, const TRMEMFPage* Source) {
  if (!Source) return;
  auto record = std::make_unique<TRMEMFPage>();
  record->PaperSize = Source->PaperSize;
  record->PaperWidth = Source->PaperWidth;
  record->PaperHeight = Source->PaperHeight;
  record->Orientation = Source->Orientation;
  record->Bin = Source->Bin;
  record->Margins = Source->Margins;
  record->PageInfo = Source->PageInfo;
  record->BkIndex = Source->BkIndex;
  record->Stream = NewObjectStream();
  if (Index < 0 || Index >= GetCount())
    pages_.push_back(std::move(record));
  else
    pages_.insert(pages_.begin() + Index, std::move(record));
}

void TRMEMFPages::Delete(int Index) {
  if (Index < 0 || Index >= GetCount()) return;
  TRMEMFPage* record = pages_[size_t(Index)].get();
  // The cached page dies with its record, so the global pointer has to go before the erase. Later
  // pages move down by one index.
  if (record->Page && RMCurrentPage == record->Page.get()) RMCurrentPage = nullptr;
  pages_.erase(pages_.begin() + Index);
}

void TRMEMFPages::BuildPage(int Index, bool MeasureAutoWidth) {
  TRMEMFPage* record = GetPage(Index);
  if (!record) return;
  BuildRecordPage(*record, MeasureAutoWidth);
}

void TRMEMFPages::SavePage(int Index) {
  TRMEMFPage* record = GetPage(Index);
  if (!record) return;
  SaveRecordPage(*record);
  RMStreamVersion = kPreparedStreamVersion;
}

void TRMEMFPages::Draw(int Index, QPainter* Canvas, const QRect& Rect) {
  TRMEMFPage* record = GetPage(Index);
  if (!record || !Canvas) return;
  TRMPrinter* printer = RMGetPrinter();
  const bool forPrinter = printer->Printing && Canvas == printer->GetCanvas()->Painter();
  RMDocumentMode = 1;
  if (!record->Visible) {
    if (RMCurrentPage == record->Page.get()) RMCurrentPage = nullptr;
    record->Page.reset();
    return;
  }
  // A page without a paper size has no scale to draw at.
  if (record->PageInfo.PageWidth <= 0 || record->PageInfo.PageHeight <= 0) return;
  if (!record->Page) BuildRecordPage(*record, true);
  TRMPage* page = record->Page.get();
  RMCurrentPage = page;
  // A Rect 500 wide for a page 1000 wide gives 0.5: an object at Left 200, Width 100 lands 100
  // right of Rect's left edge and is 50 wide.
  double scaleX = double(Rect.width()) / record->PageInfo.PageWidth;
  double scaleY = double(Rect.height()) / record->PageInfo.PageHeight;
  const int printScale = report_ ? report_->PrintScale : 100;
  // The print scale works from the top left corner of Rect, since the offsets stay unscaled: 4.0
  // at 50 percent becomes 2.0.
  if (forPrinter && printScale != 100) {
    scaleX = scaleX * printScale / 100.0;
    scaleY = scaleY * printScale / 100.0;
  }
  // The part of the canvas that shows, in the painter's coordinates.
  QRect visible;
  if (!forPrinter && Canvas->device()) {
    const QRect device(0, 0, Canvas->device()->width(), Canvas->device()->height());
    // The inverse transform brings the device area into the coordinates Rect uses, so that a
    // scrolled or zoomed painter still compares rightly.
    visible = Canvas->transform().inverted().mapRect(device);
    if (Canvas->hasClipping()) visible &= Canvas->clipBoundingRect().toAlignedRect();
  }
  const bool visibleOnly = forPrinter && report_ && report_->PrintVisibleOnlyNow;
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TRMView* view = page->Object(i);
    // Objects out of view are skipped on screen; ten units of slack keep those that draw slightly
    // outside their rectangle. While visible is null, as for the printer, nothing is skipped.
    if (!forPrinter && !visible.isNull() &&
        !ScaledRect(view, scaleX, scaleY, Rect.left(), Rect.top())
             .adjusted(-10, -10, 10, 10)
             .intersects(QRectF(visible)))
      continue;
    if (visibleOnly && !view->PrintVisible()) continue;
    // Scale, offset and target are set before each draw because the cached views can serve screen
    // and printer in turn.
    view->ScaleX = scaleX;
    view->ScaleY = scaleY;
    view->OffsetX = Rect.left();
    view->OffsetY = Rect.top();
    view->IsPrinting = forPrinter;
    view->Draw(Canvas);
  }
}

void TRMEMFPages::ExportPage(int Index) {
  TRMEMFPage* record = GetPage(Index);
  if (!record) return;
  TMemoryStream& s = *record->Stream;
  s.SetPosition(0);
  RMStreamVersion = s.Size() > 0 ? RMReadByte(s) : kPreparedStreamVersion;
  while (s.Position() < s.Size()) {
    std::unique_ptr<TRMView> view = RMReadViewWithType(s, true);
    view->ExportData();
  }
}

bool TRMEMFPages::DoClick(int Index, const QPoint& Point, int& Cursor, bool Click) {
  TRMEMFPage* record = GetPage(Index);
  if (!record) return false;
  if (!record->Page) BuildRecordPage(*record, true);
  TRMPage* page = record->Page.get();
  // Backwards, because the last object is drawn on top.
  for (int i = page->ObjectCount() - 1; i >= 0; --i) {
    TRMView* view = page->Object(i);
    // Both corners belong to the rectangle: Left 10 and Width 20 take x from 10 to 30.
    const QRect r(QPoint(view->Left, view->Top), QPoint(view->Left + view->Width, view->Top + view->Height));
    if (Point.x() < r.left() || Point.x() > r.right() || Point.y() < r.top() || Point.y() > r.bottom()) continue;
    if (!report_) return false;
    if (Click) {
      // The topmost hit ends the search even without a handler; objects beneath it are not tried.
      if (!report_->OnObjectClick) return false;
      report_->OnObjectClick(this, Index, view);
      return true;
    }
    if (!report_->OnMouseOverObject) return false;
    report_->OnMouseOverObject(view, Cursor);
    return true;
  }
  return false;
}

// --- the prepared-report file ---------------------------------------------------------

void TRMEMFPages::SaveToStream(TStream& Stream) {
  TRMCompressor* compressor = RMGetCompressor();
  const bool compressed = compressor && compressor->Enabled;
  RMWriteByte(Stream, kPreparedStreamVersion);
  RMWriteByte(Stream, kPreparedSubVersion);
  RMWriteByte(Stream, compressed ? 1 : 0);
  ScopedStreamVersion version(kPreparedStreamVersion);
  RMWriteInt32(Stream, BkPictureCount());
  for (const auto& bk : bkPictures_) {
    RMWriteInt32(Stream, bk->Left);
    RMWriteInt32(Stream, bk->Top);
    RMWriteInt32(Stream, bk->Width);
    RMWriteInt32(Stream, bk->Height);
    RMWritePicture(Stream, bk->Picture);
  }
  TRMPrinter* printer = RMGetPrinter();
  RMWriteString(Stream, RMGetPrinterList()->StoredName(printer->PrinterIndex));
  RMWriteInt32(Stream, GetCount());
  for (const auto& page : pages_) {
    // The end is known only once the page is written, so a zero holds its place: a page that
    // starts at 100 and ends at 400 gets 400 written at 100, then writing goes on at 400. The
    // stream must allow seeking.
    const int64_t endAt = Stream.Position();
    RMWriteInt32(Stream, 0);
    RMWriteWord(Stream, page->PaperSize);
    RMWriteInt32(Stream, page->PaperWidth);
    RMWriteInt32(Stream, page->PaperHeight);
    RMWriteByte(Stream, page->Orientation);
    RMWriteInt32(Stream, page->Bin);
    RMWriteInt32(Stream, page->Margins.left());
    RMWriteInt32(Stream, page->Margins.top());
    RMWriteInt32(Stream, page->Margins.right());
    RMWriteInt32(Stream, page->Margins.bottom());
    page->Stream->SetPosition(0);
    if (compressed)
      compressor->Compress(*page->Stream, Stream);
    else
      Stream.CopyFrom(*page->Stream, page->Stream->Size());
    const int64_t end = Stream.Position();
    // End positions are int32, so 2147483647 is the last one the file can express.
    if (end > std::numeric_limits<qint32>::max()) throw EWriteError("prepared report: the file passes 2 GB");
    Stream.SetPosition(endAt);
    RMWriteInt32(Stream, qint32(end));
    Stream.SetPosition(end);
  }
}

void TRMEMFPages::LoadFromStream(TStream* Stream) {
  if (!Stream) {
    Clear();
    return;
  }
  TStream& s = *Stream;
  const qint64 size = s.Size();
  const quint8 v = RMReadByte(s);
  // Below version 39 the compressed flag follows the version byte directly, and sub counts as 0.
  const quint8 sub = v > 38 ? RMReadByte(s) : 0;
  const bool compressed = RMReadByte(s) != 0;
  if (v > kPreparedStreamVersion)
    Damaged("version " + std::to_string(v) + " is newer than this program reads (" +
            std::to_string(kPreparedStreamVersion) + ")");
  TRMCompressor* compressor = RMGetCompressor();
  if (compressed && !(compressor && compressor->Enabled))
    Damaged("the file is compressed and this program has no decompressor");
  ScopedStreamVersion version(v);

  std::vector<std::unique_ptr<TRMBkPicture>> backgrounds;
  if (v > 37) {
    const qint32 count = RMReadInt32(s);
    // Dividing the bytes left keeps a large count from overflowing a product: 210 bytes allow at
    // most 10 backgrounds of 21 bytes.
    if (count < 0 || count > (size - s.Position()) / kMinBackgroundBytes)
      Damaged("background count " + std::to_string(count) + " does not fit the file");
    for (qint32 i = 0; i < count; ++i) {
      auto bk = std::make_unique<TRMBkPicture>();
      bk->Left = RMReadInt32(s);
      bk->Top = RMReadInt32(s);
      if (v > 39) {
        bk->Width = RMReadInt32(s);
        bk->Height = RMReadInt32(s);
      }
      RMReadPicture(s, bk->Picture);
      // Below version 40 the file holds no size; it follows from pixels and resolution. 300 pixels
      // at 11811 dots per metre are 300 dpi, so 96 wide; an image without a resolution counts as
      // 96 dpi and keeps its pixel size.
      if (v < 40 && !bk->Picture.Image().isNull()) {
        const QImage& image = bk->Picture.Image();
        const double dpmX = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() : 96 / 0.0254;
        const double dpmY = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() : 96 / 0.0254;
        bk->Width = qRound(image.width() * 96.0 / (dpmX * 0.0254));
        bk->Height = qRound(image.height() * 96.0 / (dpmY * 0.0254));
      }
      backgrounds.push_back(std::move(bk));
    }
  }
  const QString printerName = RMReadStringByVersion(s);
  const qint32 count = RMReadInt32(s);
  if (count < 0 || count > (size - s.Position()) / kMinPageHeaderBytes)
    Damaged("page count " + std::to_string(count) + " does not fit the file");
  std::vector<std::unique_ptr<TRMEMFPage>> pages;
  for (qint32 i = 0; i < count; ++i) {
    const qint64 end = RMReadInt32(s);
    auto page = std::make_unique<TRMEMFPage>();
    page->PaperSize = RMReadWord(s);
    page->PaperWidth = RMReadInt32(s);
    page->PaperHeight = RMReadInt32(s);
    page->Orientation = RMReadByte(s);
    page->Bin = -1;
    if (v >= 29) page->Bin = RMReadInt32(s);
    // Up to version 40 with sub-version 0 (400) one more byte stands here, read and dropped to
    // stay in step; sub-version 1 gives 401 and has none.
    if (v * 10 + sub < 401) RMReadByte(s);
    if (v >= 24) {
      // Separate declarators fix the reading order; as arguments of QMargins the four reads could
      // run in any order.
      const qint32 l = RMReadInt32(s), t = RMReadInt32(s), r = RMReadInt32(s), b = RMReadInt32(s);
      page->Margins = QMargins(l, t, r, b);
    }
    // Keeps the copy length below from being negative or running past the file; an end equal to
    // the position is accepted.
    if (end < s.Position() || end > size)
      Damaged("page " + std::to_string(i + 1) + " end position " + std::to_string(end) + " outside the file");
    page->Stream = std::make_unique<TMemoryStream>();
    if (compressed) {
      TMemoryStream packed;
      packed.CopyFrom(s, end - s.Position());
      packed.SetPosition(0);
      compressor->Decompress(packed, *page->Stream);
    } else if (end > s.Position()) {
      page->Stream->CopyFrom(s, end - s.Position());
    }
    page->Stream->SetPosition(0);
    s.SetPosition(end);
    pages.push_back(std::move(page));
  }

  // Everything was read: the report printer, the papers and the pages follow.
  if (report_) report_->SelectPrinter(printerName);
  {
    // Building a page makes it the current one; the pages go if one fails.
    const endo::ScopedValue current(RMCurrentPage);
    for (auto& page : pages) {
      // The file holds no metrics, and Draw shows nothing without a page size, so they are taken
      // from the printer here.
      TakePaperMetrics(*page);
      // Pages below version 39 hold old coordinates; they are built, converted and written back
      // once, and the object is then dropped.
      if (v < 39) {
        BuildRecordPage(*page, false);
        TRMPage* object = page->Page.get();
        for (int k = 0; k < object->ObjectCount(); ++k) {
          TRMView* view = object->Object(k);
          // Edges are converted rather than widths, so objects that touch still touch after
          // rounding. Left 10 and Width 10 give edges 11 and 21, hence Width 10; converting the
          // width itself would give 11 and overlap a neighbour at 21. Both edges have to be taken
          // before Left and Top change.
          const qint32 right = RMConvertOldCoordinate(qint64(view->Left) + view->Width);
          const qint32 bottom = RMConvertOldCoordinate(qint64(view->Top) + view->Height);
          view->Left = RMConvertOldCoordinate(view->Left);
          view->Top = RMConvertOldCoordinate(view->Top);
          view->Width = ClampToInt32(qint64(right) - view->Left);
          view->Height = ClampToInt32(qint64(bottom) - view->Top);
        }
        SaveRecordPage(*page);
        page->Page.reset();
      }
    }
  }
  // Comes after the scope that puts RMCurrentPage back, because Clear must see the pointer to drop
  // it when it belongs to an old page.
  Clear();
  pages_ = std::move(pages);
  bkPictures_ = std::move(backgrounds);
}

void TRMEMFPages::LoadFromFile(const QString& FileName) {
  TFileStream file(FileName.toStdString(), fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

void TRMEMFPages::SaveToFile(const QString& FileName) {
  // A failure while the pages are written to memory leaves the file on disk untouched.
  TMemoryStream bytes;
  SaveToStream(bytes);
  endo::WriteFileAtomically(FileName.toStdString(),
                            std::string_view(reinterpret_cast<const char*>(bytes.Memory()), size_t(bytes.Size())));
}
