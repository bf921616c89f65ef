#pragma once
// The prepared report: the pages generation produced, each a small stream of
// printed object records plus the paper it prints on, and the background
// pictures the pages share. A page object is rebuilt from its stream only
// while the page is drawn, hit-tested, edited or converted.
//
// Prepared-report file (".rmp"): byte version (40), byte sub-version (1),
// byte compressed flag, int32 background count, per background four int32
// (left, top, width, height) and the picture block, the printer name, int32
// page count, per page int32 end position (absolute), u16 paper size, int32
// width, int32 height, byte orientation, int32 bin, 16 bytes of margins and
// the object stream up to the end position.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/stream.h"
#include "report/model/rm_view_record.h"
#include "report/print/rm_printer.h"

class QPainter;
class TRMPage;
class TRMReport;

// A background picture of prepared pages (96-dpi pixels).
class TRMBkPicture {
 public:
  qint32 Left = 0, Top = 0, Width = 0, Height = 0;
  TRMPicture Picture;
};

// One prepared page.
struct TRMEMFPage {
  QRect PreviewRect;  // maintained by the preview
  quint16 PaperSize = 0;
  qint32 PaperWidth = 0, PaperHeight = 0;  // tenths of a millimetre
  quint8 Orientation = 0;
  qint32 Bin = 0;
  QMargins Margins;  // design pixels
  TRMPageMetrics PageInfo;
  // While 0, a draw only releases the cached page object.
  quint8 Visible = 0;
  std::unique_ptr<TMemoryStream> Stream;
  // Rebuilt from Stream while the page is drawn or edited.
  std::unique_ptr<TRMPage> Page;
  qint32 BkIndex = 0;  // -1 when the page has no background picture
};

// Version of prepared object streams and of the ".rmp" files written.
constexpr quint8 kPreparedStreamVersion = 40;
constexpr quint8 kPreparedSubVersion = 1;

class TRMEMFPages {
 public:
  explicit TRMEMFPages(TRMReport* Report);
  ~TRMEMFPages();
  TRMEMFPages(const TRMEMFPages&) = delete;
  TRMEMFPages& operator=(const TRMEMFPages&) = delete;

  TRMReport* Parent() const { return report_; }
  TRMReport* Report() const { return report_; }

  int GetCount() const { return int(pages_.size()); }
  int Count() const { return GetCount(); }
  // Nil outside 0..count-1.
  TRMEMFPage* GetPage(int Index) const;
  TRMEMFPage* operator[](int Index) const { return GetPage(Index); }

  void Clear();
  int BkPictureCount() const { return int(bkPictures_.size()); }
  void AddBkPicture(qint32 Left, qint32 Top, qint32 Width, qint32 Height, const TRMPicture& Picture);
  // Nil when the index is out of range.
  TRMBkPicture* GetBkPicture(int Index) const;

  // A new prepared page for Page's paper at Index (appended when Index is
  // not below the count); its background is the last picture added.
  void AppendPage(int Index, TRMPage* Page);
  // The report's page counter event, AppendPage at the end, then the
  // generating report's event when that is another report.
  void AddPage(TRMPage* Page);
  // An empty page with the paper, margins, metrics and background of Source.
  void InsertPage(int Index, const TRMEMFPage* Source);
  void Delete(int Index);

  // Rebuilds the page object from the stream (and makes it the current page).
  void BuildPage(int Index, bool MeasureAutoWidth = true);
  // Rewrites the stream from the page object.
  void SavePage(int Index);
  // Draws the page's objects into Rect of Canvas. A page whose paper has no
  // size draws nothing.
  void Draw(int Index, QPainter* Canvas, const QRect& Rect);
  // Hands every object of the page to the report's export filter.
  void ExportPage(int Index);
  // Hit test in page pixels: the last object containing Point. With Click
  // the report's OnObjectClick receives it, else OnMouseOverObject.
  bool DoClick(int Index, const QPoint& Point, int& Cursor, bool Click);

  // The ".rmp" layout. A stream that is damaged, of a version this program
  // does not read or compressed raises EReadError and leaves the pages as
  // they were.
  void LoadFromStream(TStream* Stream);
  void SaveToStream(TStream& Stream);
  void LoadFromFile(const QString& FileName);
  // Written to a temporary file and renamed into place.
  void SaveToFile(const QString& FileName);

 private:
  TRMReport* report_;
  std::vector<std::unique_ptr<TRMEMFPage>> pages_;
  std::vector<std::unique_ptr<TRMBkPicture>> bkPictures_;
};

// The stream compressor of the engine. Nothing compresses in this program:
// the flag stays clear and prepared reports are written uncompressed.
class TRMCompressor {
 public:
  virtual ~TRMCompressor() = default;
  quint8 Enabled = 0;
  virtual void Compress(TStream& Source, TStream& Target) {}
  virtual void Decompress(TStream& Source, TStream& Target) {}
};
TRMCompressor* RMGetCompressor();

// A coordinate of the old template and prepared layouts in design pixels:
// Round(Round(x * 50 / 18) * 96 / 254), halves to even, held at the int32 ends.
qint32 RMConvertOldCoordinate(qint64 X);
