/*
 * Shows a report's finished pages in a panel that scrolls and zooms, and starts searching,
 * editing, saving, printing and page setup from there. The page list is on loan: Connect takes it
 * from the report, and jobs that need the report to hold it run inside WithPagesReturned, which
 * hands it over and fetches it back. UpdateLayout turns the zoom into a PreviewRect per page,
 * which the panel shifts by the scroll offsets to paint and to find the page under the mouse. The
 * scroll bars own the position: SetVPos and SetHPos set them, and their signals update the offsets
 * and the current page. Ready is false while the layout is being rebuilt, so that no old picture
 * is scrolled.
 */
#include "report/preview/rm_preview.h"

#include <QApplication>
#include <QBitmap>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextItem>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "platform/base/codepage.h"
#include "platform/core/message_box.h"
#include "report/expr/rm_utils.h"
#include "report/generate/rm_composite_report.h"
#include "report/model/rm_control_utils.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_report.h"
#include "report/preview/rm_page_setup_form.h"
#include "report/preview/rm_preview_report.h"
#include "report/preview/rm_print_form.h"

namespace {

constexpr int kPageGap = 10;  // pixels around and between pages
constexpr int kBottomStripHeight = 18;
constexpr int kPageButtonHeight = 16;
// The initial range only holds until UpdateLayout sets the bars from the size of the laid-out
// pages.
constexpr int kSmallStep = 10, kLargeStep = 200, kInitialRange = 32000;
const QColor kBackground(0x80, 0x80, 0x80);

// Names the file a print went to (a print to PDF), so the user can find it.
void TellOutputFile(QWidget* Parent) {
  const QString file = RMGetPrinter()->LastOutputFile;
  if (!file.isEmpty())
    MessageDlg(QStringLiteral("已打印到文件：\n") + QDir::toNativeSeparators(file), mtInformation, mbOK, Parent);
}

// A paint device that draws nothing and keeps the texts drawn on it.
class TextRecordingEngine : public QPaintEngine {
 public:
  // All features are claimed so that QPainter passes texts on as texts and does not imitate a
  // missing feature with other drawing calls.
  TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
  std::vector<TRMTextRecord> Records;
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawTextItem(const QPointF& Point, const QTextItem& Item) override {
    const QRectF r(Point.x(), Point.y() - Item.ascent(), Item.width(), Item.ascent() + Item.descent());
    Records.push_back({Item.text(), painter()->transform().mapRect(r).toAlignedRect()});
  }
  Type type() const override { return QPaintEngine::User; }
};

class TextRecordingDevice : public QPaintDevice {
 public:
  TextRecordingDevice(int Width, int Height) : width_(Width), height_(Height) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  std::vector<TRMTextRecord>& Records() { return engine_.Records; }

 protected:
  int metric(PaintDeviceMetric Metric) const override {
    switch (Metric) {
      case PdmWidth:
        return width_;
      case PdmHeight:
        return height_;
      case PdmWidthMM:
        // Integer millimetres at 96 dots per inch: 960 pixels are 10 inches, or 254 mm.
        return width_ * 254 / 960;
      case PdmHeightMM:
        return height_ * 254 / 960;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return RMScreenDpi;
      case PdmDepth:
        return 32;
      case PdmNumColors:
        return INT_MAX;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return int(QPaintDevice::devicePixelRatioFScale());
      default:
        return 0;
    }
  }

 private:
  int width_, height_;
  // Mutable because paintEngine is const but must return a pointer that can be written through.
  // The engine lives as long as the device, so its records can still be read after the painter has
  // ended.
  mutable TextRecordingEngine engine_;
};

// The host's standard cursor numbers a report's mouse-over event may answer.
// (Local names: the capture component has crDefault and crHourGlass of its own.)
enum StandardCursor : int {
  crDefault = 0,
  crCross = -3,
  crIBeam = -4,
  crSizeNESW = -6,
  crSizeNS = -7,
  crSizeNWSE = -8,
  crSizeWE = -9,
  crUpArrow = -10,
  crHourGlass = -11,
  crDrag = -12,
  crNoDrop = -13,
  crHSplit = -14,
  crVSplit = -15,
  crMultiDrag = -16,
  crSQLWait = -17,
  crNo = -18,
  crAppStart = -19,
  crHelp = -20,
  crHandPoint = -21,
  crSizeAll = -22,
};

// A standard cursor as a Qt shape; crDefault and numbers of no cursor show
// the arrow.
Qt::CursorShape StandardCursorShape(int Cursor) {
  switch (Cursor) {
    case crCross:
      return Qt::CrossCursor;
    case crIBeam:
      return Qt::IBeamCursor;
    // SizeBDiag runs from bottom left to top right and SizeFDiag from top left to bottom right,
    // which gives the pairing here and below.
    case crSizeNESW:
      return Qt::SizeBDiagCursor;
    case crSizeNS:
      return Qt::SizeVerCursor;
    case crSizeNWSE:
      return Qt::SizeFDiagCursor;
    case crSizeWE:
      return Qt::SizeHorCursor;
    case crUpArrow:
      return Qt::UpArrowCursor;
    case crHourGlass:
    case crSQLWait:
      return Qt::WaitCursor;
    case crDrag:
    case crMultiDrag:
      return Qt::DragMoveCursor;
    case crNoDrop:
    case crNo:
      return Qt::ForbiddenCursor;
    case crHSplit:
      return Qt::SplitHCursor;
    case crVSplit:
      return Qt::SplitVCursor;
    case crAppStart:
      return Qt::BusyCursor;
    case crHelp:
      return Qt::WhatsThisCursor;
    case crHandPoint:
      return Qt::PointingHandCursor;
    case crSizeAll:
      return Qt::SizeAllCursor;
    default:
      return Qt::ArrowCursor;
  }
}

bool IsDoubleByte(QChar c) { return endo::codepage::GbByteLength(char32_t(c.unicode())) == 2; }

}  // namespace

// Draws the page once at its full size on the recording device, so the bounds are in page pixels
// and do not depend on the zoom. The records come in drawing order, which FindNext relies on when
// it goes on from a record number. An index without a page gives an empty list.
std::vector<TRMTextRecord> RMPageTextRecords(TRMEMFPages& Pages, int Index) {
  TRMEMFPage* page = Pages.GetPage(Index);
  if (!page) return {};
  const int w = std::max(1, page->PageInfo.PageWidth), h = std::max(1, page->PageInfo.PageHeight);
  TextRecordingDevice device(w, h);
  // The panel's mark from its last painting is kept and put back, so searching a page that is off
  // screen does not leave it marked visible.
  const quint8 visible = page->Visible;
  page->Visible = 1;
  {
    // The inner block ends the painter before the records are taken out of the device.
    QPainter painter(&device);
    Pages.Draw(Index, &painter, QRect(0, 0, page->PageInfo.PageWidth, page->PageInfo.PageHeight));
  }
  page->Visible = visible;
  return std::move(device.Records());
}

// Without CaseSensitive only Text is converted, so Search must come in upper case, as StartSearch
// leaves it. With WholeWords a hit counts when the text ends there or when a carriage return,
// space, hyphen or two-byte character follows.
bool RMTextMatches(const QString& Text, const QString& Search, bool CaseSensitive, bool WholeWords) {
  if (Search.isEmpty()) return false;
  const QString text = CaseSensitive ? Text : Text.toUpper();
  int at = text.indexOf(Search);
  if (!WholeWords) return at >= 0;
  // A refused hit moves the search on by one character: looking for CAT in CATS CAT, the hit at 0
  // is followed by S and refused, and the one at 5 ends the text and counts.
  for (; at >= 0; at = text.indexOf(Search, at + 1)) {
    const int end = at + int(Search.size());
    if (end >= text.size()) return true;
    const QChar next = text[end];
    if (next == QLatin1Char('\r') || next == QLatin1Char(' ') || next == QLatin1Char('-') || IsDoubleByte(next))
      return true;
  }
  return false;
}

const QCursor& RMMagnifierCursor() {
  // Built at the first call and then shared. A pixmap needs a running application, so this cannot
  // be a global constant.
  static const QCursor cursor = [] {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(12, 12), 8, 8);
    p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(18, 18, 27, 27);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(8, 12, 16, 12);
    p.drawLine(12, 8, 12, 16);
    // The hot spot is the centre of the lens.
    return QCursor(pm, 12, 12);
  }();
  return cursor;
}

// --- draw panel ------------------------------------------------------------------

TRMDrawPanel::TRMDrawPanel(TRMPreview* Preview) : QWidget(nullptr), preview_(Preview) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // the panel paints all of itself
  // Without tracking, moves arrive only while a button is down, and neither the magnifier nor the
  // report's mouse-over event would work.
  setMouseTracking(true);
}

void TRMDrawPanel::paintEvent(QPaintEvent* Event) {
  QPainter p(this);
  PaintPages(p, Event->region());
  const QRect hit = preview_->InvertedRect;
  if (!hit.isEmpty() && preview_->Ready) {
    // The hit inverted line by line with a white pen in XOR mode.
    p.setClipping(false);
    // Exclusive-or with white inverts every colour bit, so black text turns white and white paper
    // black. It has to come after the pages, whose painting would cover it.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(Qt::white, 1));
    for (int y = hit.top(); y <= hit.bottom(); ++y) p.drawLine(hit.left(), y, hit.right(), y);
  }
}

// Works in two passes over the same rectangles: sheets, shadows, corner ticks and background
// pictures first, then the page contents. On the way it sets Visible for all pages according to
// the scroll position and the area to repaint.
void TRMDrawPanel::PaintPages(QPainter& Painter, const QRegion& Region) {
  TRMPreview& v = *preview_;
  if (!v.Ready || !v.Pages || v.GetPageCount() == 0) {
    Painter.fillRect(rect(), palette().button());
    return;
  }
  TRMEMFPages& pages = *v.Pages;
  const QRect clip = Region.boundingRect();
  std::vector<QRect> shown(size_t(pages.GetCount()));
  for (int i = 0; i < pages.GetCount(); ++i) {
    TRMEMFPage* page = pages.GetPage(i);
    // PreviewRect is fixed in the whole scrolled area. The offsets are the negative bar values, so
    // a page at 1210 with the bar at 1200 appears at 10.
    const QRect r = page->PreviewRect.translated(v.ScrollOffsetX, v.ScrollOffsetY);
    // Pages below or above the panel are not drawn.
    if (r.top() > height() || r.bottom() < 0)
      page->Visible = 0;
    else
      page->Visible = r.intersects(clip) ? 1 : 0;
    shown[size_t(i)] = r;
  }
  // The panel is painted off screen first, so the grey may go under the
  // pages without flicker.
  Painter.fillRect(clip, kBackground);
  Painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
  for (int i = 0; i < pages.GetCount(); ++i) {
    TRMEMFPage* page = pages.GetPage(i);
    if (!page->Visible) continue;
    const QRect r = shown[size_t(i)];
    Painter.setPen(Qt::black);
    Painter.setBrush(Qt::white);
    Painter.drawRect(r.adjusted(0, 0, -1, -1));
    // One-pixel shadow along the bottom and right edge.
    Painter.drawLine(r.left() + 1, r.bottom() + 1, r.right() + 1, r.bottom() + 1);
    Painter.drawLine(r.right() + 1, r.bottom() + 1, r.right() + 1, r.top() + 1);
    // Remembered for mouseMoveEvent, which shows the magnifier only between these two edges.
    PageLeft = r.left();
    PageRight = r.right();
    // Corner ticks at the print area.
    const TRMPageMetrics& m = page->PageInfo;
    const QMargins& mg = page->Margins;
    const double z = v.Zoom;
    // A margin of 0 means none was set, and the printer's unprintable border is used instead. Both
    // are page pixels, so a margin of 80 at zoom 0.5 puts the corner 40 pixels from the sheet's
    // edge.
    const int left = int(std::lround((mg.left() ? mg.left() : m.OffsetX) * z)) + r.left();
    const int top = int(std::lround((mg.top() ? mg.top() : m.OffsetY) * z)) + r.top();
    const int right =
        int(std::lround((mg.right() ? m.PageWidth - mg.right() : m.OffsetX + m.PrintableWidth) * z)) + r.left();
    const int bottom =
        int(std::lround((mg.bottom() ? m.PageHeight - mg.bottom() : m.OffsetY + m.PrintableHeight) * z)) + r.top();
    const int tick = int(std::lround(20 * z));
    Painter.setPen(kBackground);
    // Two strokes per corner, pointing away from the print area, so they stay in the margin and
    // off the contents.
    Painter.drawLine(left, top, left, top - tick);
    Painter.drawLine(left, top, left - tick, top);
    Painter.drawLine(right, top, right, top - tick);
    Painter.drawLine(right, top, right + tick, top);
    Painter.drawLine(left, bottom, left, bottom + tick);
    Painter.drawLine(left, bottom, left - tick, bottom);
    Painter.drawLine(right, bottom, right, bottom + tick);
    Painter.drawLine(right, bottom, right + tick, bottom);
    // Background picture, clipped to the page interior.
    if (const TRMBkPicture* bk = pages.GetBkPicture(page->BkIndex); bk && !bk->Picture.Empty()) {
      const QRect pr(int(std::lround(bk->Left * z)) + r.left(), int(std::lround(bk->Top * z)) + r.top(),
                     int(std::lround(bk->Width * z)), int(std::lround(bk->Height * z)));
      // The clip is added to the present one and taken back at once, so that it does not cut off
      // the next page.
      Painter.save();
      Painter.setClipRect(r.adjusted(1, 1, -1, -1), Qt::IntersectClip);
      RMDrawGraphic(&Painter, pr, bk->Picture.Image(), false);
      Painter.restore();
    }
  }
  for (int i = 0; i < pages.GetCount(); ++i) {
    TRMEMFPage* page = pages.GetPage(i);
    if (page->Visible) {
      pages.Draw(i, &Painter, shown[size_t(i)]);
    } else {
      pages.Draw(i, &Painter, QRect());  // releases the page's cached drawing
    }
  }
}

// The reverse of painting: takes off the scroll offset, finds the sheet and divides by the zoom.
// With an offset of -500, a click at 200 lies at 700; on a page starting at 600 with zoom 0.5 that
// is page pixel 200. Returns an index from 0, or -1 between pages, where PagePoint is left as it
// was.
int TRMDrawPanel::PageAt(const QPoint& Point, QPoint& PagePoint) const {
  const TRMPreview& v = *preview_;
  const QPoint p = Point - QPoint(v.ScrollOffsetX, v.ScrollOffsetY);
  for (int i = 0; i < v.GetPageCount(); ++i) {
    const QRect r = v.Pages->GetPage(i)->PreviewRect;
    if (r.contains(p)) {
      PagePoint = QPoint(int(std::lround((p.x() - r.left()) / v.Zoom)), int(std::lround((p.y() - r.top()) / v.Zoom)));
      return i;
    }
  }
  return -1;
}

void TRMDrawPanel::mousePressEvent(QMouseEvent* Event) {
  const QPoint pos = Event->position().toPoint();
  // Stored before any early return, because mouseReleaseEvent scrolls by this position after
  // changing the zoom.
  ClickX = pos.x();
  ClickY = pos.y();
  if (!preview_->GetPageCount()) return;
  if (IgnoreMouseDown) {
    IgnoreMouseDown = false;
    return;
  }
  if (Event->button() != Qt::LeftButton) return;
  HitPage = 0;
  QPoint pagePoint;
  const int index = PageAt(pos, pagePoint);
  if (index >= 0) {
    // HitPage counts from 1, and 0 means that no page was hit.
    HitPage = index + 1;
    int cursor = 0;
    // An object that handles the click ends it here, so that the same press does not begin a drag.
    if (preview_->Pages->DoClick(index, pagePoint, cursor, true)) return;
  }
  Dragging = true;
  DragX = pos.x();
  DragY = pos.y();
  if (HitPage) preview_->CurPage = HitPage;
  preview_->UpdatePageLabel();
}

void TRMDrawPanel::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint pos = Event->position().toPoint();
  Magnifier = preview_->AutoScale && pos.x() >= PageLeft && pos.x() <= PageRight;
  if (Magnifier)
    setCursor(RMMagnifierCursor());
  else
    unsetCursor();
  if (Dragging) {
    // The page follows the hand, so a move to the right lowers the bar's value. The start point is
    // renewed after each move, since only the difference to the last one counts.
    preview_->SetHPos(preview_->hbar_->value() - (pos.x() - DragX));
    preview_->SetVPos(preview_->vbar_->value() - (pos.y() - DragY));
    DragX = pos.x();
    DragY = pos.y();
    return;
  }
  // Asks the pages only when a mouse-over handler is set. The false given to DoClick tells this
  // hovering from the real click in mousePressEvent.
  if (preview_->Report && preview_->Report->OnMouseOverObject && preview_->GetPageCount()) {
    QPoint pagePoint;
    const int index = PageAt(pos, pagePoint);
    int cursor = crDefault;
    if (index >= 0 && preview_->Pages->DoClick(index, pagePoint, cursor, false) && cursor != crDefault)
      setCursor(StandardCursorShape(cursor));
    else if (!preview_->AutoScale)
      unsetCursor();
  }
}

void TRMDrawPanel::mouseReleaseEvent(QMouseEvent*) {
  if (Magnifier && preview_->GetPageCount()) {
    if (preview_->SavedZoomMode == 2)
      preview_->SetZoom(100);
    else
      preview_->ZoomOnePage();
    // The zoom change above has already scrolled to the top of the current page, so moving on by
    // the click position must come after it.
    preview_->SetVPos(preview_->vbar_->value() + ClickY);
    preview_->SetHPos(preview_->hbar_->value() + ClickX);
  }
  Dragging = false;
}

void TRMDrawPanel::mouseDoubleClickEvent(QMouseEvent*) {
  if (preview_->AutoScale || !preview_->GetPageCount()) return;
  Dragging = false;
  // Makes the next press on the panel do nothing, so that it neither clicks an object nor starts a
  // drag.
  IgnoreMouseDown = true;
  preview_->EditPage(preview_->CurPage - 1);
}

// --- preview ------------------------------------------------------------------------

TRMPreview::TRMPreview(QWidget* Parent) : QFrame(Parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
  scrollBox_ = new QWidget(this);
  panel_ = new TRMDrawPanel(this);
  panel_->setParent(scrollBox_);
  rightStrip_ = new QWidget(this);
  bottomStrip_ = new QWidget(this);
  vbar_ = new QScrollBar(Qt::Vertical, rightStrip_);
  hbar_ = new QScrollBar(Qt::Horizontal, bottomStrip_);
  for (QScrollBar* bar : {vbar_, hbar_}) {
    bar->setSingleStep(kSmallStep);
    bar->setPageStep(kLargeStep);
    bar->setRange(0, kInitialRange);
  }
  prevButton_ = new QToolButton(rightStrip_);
  prevButton_->setIcon(QPixmap::fromImage(RMControlGlyph(QStringLiteral("PgUp"))));
  nextButton_ = new QToolButton(rightStrip_);
  nextButton_->setIcon(QPixmap::fromImage(RMControlGlyph(QStringLiteral("PgDn"))));
  bevel_ = new QFrame(bottomStrip_);
  bevel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  bevel_->setGeometry(0, 1, 77, 17);
  label_ = new QLabel(bottomStrip_);
  label_->move(4, 3);
  label_->resize(72, 14);
  connect(vbar_, &QScrollBar::valueChanged, this, &TRMPreview::VScrolled);
  connect(hbar_, &QScrollBar::valueChanged, this, &TRMPreview::HScrolled);
  connect(prevButton_, &QToolButton::clicked, this, [this] { GoToPage(CurPage - 1); });
  connect(nextButton_, &QToolButton::clicked, this, [this] { GoToPage(CurPage + 1); });
  scrollBox_->installEventFilter(this);
  panel_->installEventFilter(this);
  resize(400, 300);
}

TRMPreview::~TRMPreview() {
  // The report is released only if it still points here; it may have been given another preview
  // since.
  if (Report && Report->Preview() == this) Report->SetPreview(nullptr);
}

void TRMPreview::SetScrollBars(TScrollStyle Value) {
  scrollBars_ = Value;
  UpdateLayout();
}

void TRMPreview::resizeEvent(QResizeEvent* Event) {
  QFrame::resizeEvent(Event);
  UpdateLayout();
}

bool TRMPreview::eventFilter(QObject* Watched, QEvent* Event) {
  // Wheel events are caught on the panel, on its box and on the surrounding form, and end here so
  // that nothing else scrolls as well. One notch is 120 units, and turning upwards lowers the
  // bar's value.
  if (Event->type() == QEvent::Wheel && (Watched == scrollBox_ || Watched == panel_ || Watched == Form)) {
    const int notches = static_cast<QWheelEvent*>(Event)->angleDelta().y() / 120;
    SetVPos(vbar_->value() - notches * vbar_->singleStep() * WheelLines);
    return true;
  }
  return QFrame::eventFilter(Watched, Event);
}

void TRMPreview::PlaceStrips() {
  const QRect area = contentsRect();
  const bool right = scrollBars_ == ssVertical || scrollBars_ == ssBoth;
  const bool bottom = scrollBars_ == ssHorizontal || scrollBars_ == ssBoth;
  const int rw = right ? vbar_->sizeHint().width() : 0;
  const int bh = bottom ? kBottomStripHeight : 0;
  rightStrip_->setVisible(right);
  bottomStrip_->setVisible(bottom);
  // QRect's right and bottom are the last pixels inside, hence the + 1 here and in the next line.
  rightStrip_->setGeometry(area.right() + 1 - rw, area.top(), rw, area.height() - bh);
  bottomStrip_->setGeometry(area.left(), area.bottom() + 1 - bh, area.width(), bh);
  const int rh = rightStrip_->height();
  nextButton_->setGeometry(0, rh - kPageButtonHeight, rw, kPageButtonHeight);
  prevButton_->setGeometry(0, nextButton_->y() - kPageButtonHeight, rw, kPageButtonHeight);
  vbar_->setGeometry(0, 0, rw, std::max(0, prevButton_->y() - 1));
  // The first 80 pixels belong to the page label and its 77-pixel frame. The bar also ends before
  // the corner under the right strip, and the limit at 0 covers a very narrow window.
  hbar_->setGeometry(80, 0, std::max(0, bottomStrip_->width() - 80 - (right ? rw : 0)), bh);
  scrollBox_->setGeometry(area.left(), area.top(), area.width() - rw, area.height() - bh);
  panel_->setGeometry(scrollBox_->rect());
}

// Sets the zoom for the present mode, decides how many pages stand side by side, gives each page
// its PreviewRect and sizes the scroll bars to match. It has to run after any change of pages,
// zoom or window size. Without pages it stops after placing the strips and reports no status
// change.
void TRMPreview::UpdateLayout() {
  PlaceStrips();
  if (!GetPageCount()) return;
  // Changing the bars' ranges below can make them signal a new value; with Ready off this does not
  // shift the old picture.
  Ready = false;
  InvertedRect = QRect();
  const int pw = panel_->width(), ph = panel_->height();
  const TRMEMFPage* cur = Pages->GetPage(std::clamp(CurPage, 1, GetPageCount()) - 1);
  const TRMPageMetrics& m = cur->PageInfo;
  // A page without size, or a panel too small, keeps the zoom within range.
  if (ZoomMode == 1 && m.PageWidth > 0) Zoom = double(pw - 20) / m.PageWidth;
  if (ZoomMode == 2 && m.PageHeight > 0) Zoom = double(ph - 20) / m.PageHeight;
  // Two pages need three gaps of 10 pixels: a panel of 830 and pages of 800 give 800 / 1600 = 0.5.
  // The single-page modes subtract two gaps.
  if (ZoomMode == 3 && m.PageWidth > 0) Zoom = double(pw - 30) / (2.0 * m.PageWidth);
  Zoom = std::clamp(Zoom, kMinZoom, kMaxZoom);

  const int count = GetPageCount();
  // Becomes the largest number of pages counted in one row. With a panel of 1000 and pages of 400,
  // x goes from 10 to 420 and 830; the third page would reach 1240, so perRow is 2.
  int perRow = 0;
  {
    int x = kPageGap, n = 0;
    for (int i = 0; i < count; ++i) {
      const int next = x + kPageGap + int(std::lround(Pages->GetPage(i)->PageInfo.PageWidth * Zoom));
      if (next > pw) {
        perRow = std::max(perRow, n);
        n = 0;
        x = kPageGap;
      } else {
        x = next;
        ++n;
        if (i == count - 1) perRow = std::max(perRow, n);
      }
    }
  }
  // Pages wider than the panel still need a row each; with 0 the loop below would never advance.
  if (perRow == 0) perRow = 1;
  if (ZoomMode == 2) perRow = 1;
  if (ZoomMode == 3) perRow = 2;

  int y = kPageGap, maxRight = 0, maxBottom = 0;
  for (int first = 0; first < count; first += perRow) {
    int x = kPageGap, rowHeight = 0;
    for (int i = first; i < std::min(count, first + perRow); ++i) {
      TRMEMFPage* page = Pages->GetPage(i);
      const int w = int(std::lround(page->PageInfo.PageWidth * Zoom));
      const int h = int(std::lround(page->PageInfo.PageHeight * Zoom));
      // A single column is centred while it fits: 400 in a panel of 1000 starts at 300. Rows of
      // several pages, or a page too wide, start at the left gap.
      const int left = (perRow == 1 && w < pw) ? (pw - w) / 2 : x;
      page->PreviewRect = QRect(QPoint(left, y), QPoint(left + w, y + h));
      x += w + kPageGap;
      rowHeight = std::max(rowHeight, h);
      maxRight = std::max(maxRight, left + w);
      maxBottom = std::max(maxBottom, y + h);
    }
    y += rowHeight + kPageGap;
  }
  // The bar covers what sticks out of the panel plus one gap: contents ending at 1500 in a height
  // of 600 give 910 for the vertical bar. A range of 0 also disables the bar.
  const int hrange = maxRight < pw ? 0 : maxRight - pw + kPageGap;
  const int vrange = maxBottom < ph ? 0 : maxBottom - ph + kPageGap;
  hbar_->setMaximum(hrange);
  hbar_->setEnabled(hrange != 0);
  vbar_->setMaximum(vrange);
  vbar_->setEnabled(vrange != 0);
  ShowPage();
  Ready = true;
  panel_->update();
  if (OnStatusChange) OnStatusChange(this);
}

// Puts the top of the current page one gap below the panel's top. VScrolled depends on this
// distance when it works out the current page.
void TRMPreview::ShowPage() {
  if (const TRMEMFPage* page = Pages ? Pages->GetPage(CurPage - 1) : nullptr)
    SetVPos(page->PreviewRect.top() - kPageGap);
}

void TRMPreview::SetVPos(int Value) { vbar_->setValue(Value); }
void TRMPreview::SetHPos(int Value) { hbar_->setValue(Value); }

void TRMPreview::VScrolled(int Value) {
  // The inverted hit is kept in panel coordinates and would mark the wrong place after a move.
  if (Value != LastVPos) InvertedRect = QRect();
  ScrollOffsetY = -Value;
  const int delta = LastVPos - Value;
  LastVPos = Value;
  // Shifts the pixels already there, so that only the uncovered strip has to be painted.
  if (Ready && delta) panel_->scroll(0, delta);
  const int line = 11 - ScrollOffsetY;
  for (int i = 0; i < GetPageCount(); ++i) {
    const QRect r = Pages->GetPage(i)->PreviewRect;
    if (line >= r.top() && line <= r.bottom()) {
      CurPage = i + 1;
      break;
    }
  }
  UpdatePageLabel();
}

void TRMPreview::HScrolled(int Value) {
  if (Value != LastHPos) InvertedRect = QRect();
  ScrollOffsetX = -Value;
  const int delta = LastHPos - Value;
  LastHPos = Value;
  if (Ready && delta) panel_->scroll(delta, 0);
}

void TRMPreview::UpdatePageLabel() {
  if (!GetPageCount()) {
    label_->clear();
    return;
  }
  if (OnPageChanged) OnPageChanged(this);
  label_->setText(RMLocalizedString(47004) + QLatin1Char(' ') + QString::number(CurPage) + QLatin1Char('/') +
                  QString::number(GetPageCount()));
}

void TRMPreview::GoToPage(int N) {
  // N counts from 1. Numbers out of range are ignored, which is why the page buttons may ask for
  // one page too few or too many at either end.
  if (N < 1 || N > GetPageCount()) return;
  CurPage = N;
  ShowPage();
  if (OnPageChanged) OnPageChanged(this);
}

void TRMPreview::SetZoom(double Percent) {
  Zoom = std::clamp(Percent / 100.0, kMinZoom, kMaxZoom);
  ZoomMode = 0;
  // The saved pair is what ResetView restores after the pages have changed.
  SavedZoom = Zoom;
  SavedZoomMode = 0;
  UpdateLayout();
  panel_->update();
  // UpdateLayout reports the status itself when there are pages; this covers the empty preview
  // without reporting twice.
  if (!GetPageCount() && OnStatusChange) OnStatusChange(this);
}

void TRMPreview::ZoomPageWidth() {
  // Mode 1 fits the page width, 2 one whole page, 3 two pages side by side and 0 keeps a fixed
  // factor. In modes 1 to 3 the layout works the factor out anew, so it follows the window's size.
  ZoomMode = SavedZoomMode = 1;
  UpdateLayout();
  if (!GetPageCount() && OnStatusChange) OnStatusChange(this);
}

void TRMPreview::ZoomOnePage() {
  ZoomMode = SavedZoomMode = 2;
  UpdateLayout();
  if (!GetPageCount() && OnStatusChange) OnStatusChange(this);
}

void TRMPreview::ZoomTwoPages() {
  ZoomMode = SavedZoomMode = 3;
  UpdateLayout();
  if (!GetPageCount() && OnStatusChange) OnStatusChange(this);
}

// Frees what the pages hold for drawing but keeps the pages; the next painting builds it again.
// Draw with an empty rectangle on a hidden page does the releasing, as in PaintPages.
void TRMPreview::ReleasePageDrawings() {
  if (!Pages) return;
  for (int i = 0; i < Pages->GetCount(); ++i) {
    Pages->GetPage(i)->Visible = 0;
    Pages->Draw(i, nullptr, QRect());
    Pages->GetPage(i)->Page.reset();
  }
}

// Brings the view in line with a changed page list, using the saved zoom. With Reset it goes back
// to page 1 and the top; without it the current page is kept, as after editing or printing.
void TRMPreview::ResetView(bool Reset) {
  Zoom = SavedZoom;
  ZoomMode = SavedZoomMode;
  if (Reset) {
    CurPage = 1;
    ScrollOffsetX = ScrollOffsetY = LastVPos = LastHPos = 0;
    const bool ready = Ready;
    Ready = false;  // no scrolling of the panel for the reset
    vbar_->setValue(0);
    hbar_->setValue(0);
    Ready = ready;
  }
  UpdatePageLabel();
  UpdateLayout();
  ReleasePageDrawings();
  panel_->update();
}

void TRMPreview::SetAutoScale(bool Flag) { AutoScale = Flag; }

void TRMPreview::AttachPages(TRMReport* AReport) {
  Pages.reset();
  // An exchange for nothing: the report is left without its page list until ReturnPages gives it
  // back.
  Pages = AReport->ExchangeEMFPages(nullptr);
}

void TRMPreview::ReturnPages() {
  if (!Report || !Pages) return;
  ReleasePageDrawings();
  Report->ExchangeEMFPages(std::move(Pages));
}

void TRMPreview::Connect(TRMReport* AReport) {
  if (!AReport) return;
  // The earlier report must get its pages back before Report is overwritten, as ReturnPages finds
  // its way by that pointer.
  if (Report && Report != AReport) Disconnect();
  Report = AReport;
  // Pages of a report that goes away go with it.
  disconnect(reportGone_);
  // The link to a former report is cut first; otherwise the end of that report would throw away
  // the pages of this one.
  reportGone_ = connect(AReport, &QObject::destroyed, this, [this] {
    Pages.reset();
    Report = nullptr;
    Ready = false;
    UpdatePageLabel();
    panel_->update();
  });
  AttachPages(AReport);
  switch (AReport->InitialZoom) {
    case pzDefault:
      // Only the default zoom needs a factor of its own; the other choices set a mode from which
      // the layout computes it.
      SavedZoom = 1.0;
      SavedZoomMode = 0;
      break;
    case pzPageWidth:
      SavedZoomMode = 1;
      break;
    case pzOnePage:
      SavedZoomMode = 2;
      break;
    case pzTwoPages:
      SavedZoomMode = 3;
      break;
  }
  CurPage = 1;
  ResetView(true);
  if (Form) Form->installEventFilter(this);
}

void TRMPreview::Disconnect() {
  ReturnPages();
  // Also drops pages that could not be returned because there is no report.
  Pages.reset();
}

// Runs Job while the report holds the pages, as printing, saving, designing and preparing need.
// Job may change or replace them, so callers follow it with ResetView.
void TRMPreview::WithPagesReturned(const std::function<void()>& Job) {
  ReturnPages();
  // The guard fetches the pages back even when Job throws. Report is tested again because the
  // destroyed handler clears it if the report goes away during Job.
  const auto takeBack = qScopeGuard([this] {
    if (Report) Pages = Report->ExchangeEMFPages(nullptr);
  });
  Job();
}

// --- search ----------------------------------------------------------------------------

void TRMPreview::StartSearch(const QString& Text, bool ACaseSensitive, bool AWholeWords, bool FromBegin) {
  SearchText = Text;
  CaseSensitive = ACaseSensitive;
  WholeWords = AWholeWords;
  if (!CaseSensitive) SearchText = SearchText.toUpper();
  if (FromBegin) {
    SearchPage = 0;
    SearchRecord = 0;
  } else if (CurPage != SearchPage + 1) {
    // When the current page is still the one of the last hit, the search goes on behind that hit;
    // otherwise it starts at the top of the page in view. SearchPage counts from 0 and CurPage
    // from 1.
    SearchPage = CurPage - 1;
    SearchRecord = 0;
  }
  FindNext();
}

// Goes through the texts page by page from SearchPage and SearchRecord to the next match, scrolls
// to it and inverts it. Without a match Found stays false, the view does not move, and SearchPage
// ends at the page count.
void TRMPreview::FindNext() {
  Found = false;
  if (!Pages) return;
  int hitRecord = -1;
  while (SearchPage < GetPageCount()) {
    const std::vector<TRMTextRecord> records = RMPageTextRecords(*Pages, SearchPage);
    for (int i = SearchRecord; i < int(records.size()); ++i)
      if (RMTextMatches(records[size_t(i)].Text, SearchText, CaseSensitive, WholeWords)) {
        FoundRect = records[size_t(i)].Bounds;
        hitRecord = i;
        Found = true;
        break;
      }
    if (Found) break;
    TRMEMFPage* page = Pages->GetPage(SearchPage);
    // A page without a hit gives its drawing back at once, so a search through a long report does
    // not keep them all in memory.
    page->Visible = 0;
    Pages->Draw(SearchPage, nullptr, QRect());
    SearchRecord = 0;
    ++SearchPage;
  }
  if (!Found) return;
  CurPage = SearchPage + 1;
  UpdatePageLabel();
  const QRect page = Pages->GetPage(SearchPage)->PreviewRect;
  int x = int(std::lround(FoundRect.left() * Zoom)) + page.left();
  int y = int(std::lround(FoundRect.top() * Zoom)) + kPageGap;
  const int w = int(std::lround(FoundRect.width() * Zoom));
  const int h = int(std::lround(FoundRect.height() * Zoom));
  const int pw = panel_->width(), ph = panel_->height();
  // The hit would lie below the panel when the page starts at its top, so it is scrolled to the
  // bottom edge. With a height of 600, h 20, y 900 and a page at 10 the bar goes to 320, and the
  // hit appears at 580.
  if (y > ph - h) {
    SetVPos(page.top() + y + h - ph - kPageGap);
    y = ph - h;
  } else {
    SetVPos(page.top() - kPageGap);
  }
  if (x > pw - w) {
    SetHPos(page.left() + x + w - pw - kPageGap);
    x = pw - w;
  } else {
    SetHPos(page.left() - kPageGap);
  }
  // The next search starts behind this record, so a text that contains the word twice is found
  // once.
  SearchRecord = hitRecord + 1;
  QCoreApplication::processEvents();
  // Must come after the scrolling, which clears InvertedRect. The waiting events are handled
  // first, so that the hit is inverted on a settled view.
  InvertFound(QRect(x, y, w, h));
}

void TRMPreview::InvertFound(const QRect& Rect) {
  // Shown until the view scrolls or changes: the panel inverts it after
  // painting the pages.
  InvertedRect = Rect;
  panel_->repaint();
}

void TRMPreview::RepeatSearch() {
  if (SearchText.isEmpty()) return;
  if (CurPage != SearchPage + 1) {
    SearchPage = CurPage - 1;
    SearchRecord = 0;
  }
  FindNext();
}

// --- page editing ------------------------------------------------------------------------

bool TRMPreview::CanEdit() const { return AllowEdit && RMDesignerClass && Report && Report->ModifyPrepared; }

void TRMPreview::AddPage() {
  if (!GetPageCount()) return;
  // CurPage is limited to the last page here, so that the page handed to InsertPage exists.
  const int source = std::min(CurPage, GetPageCount()) - 1;
  Pages->InsertPage(CurPage - 1, Pages->GetPage(source));
  ResetView(true);
}

void TRMPreview::DeletePage(int Index) {
  // The last remaining page cannot be deleted.
  if (GetPageCount() <= 1 || Index < 0 || Index >= GetPageCount()) return;
  if (endo::MessageBox(this, RMLocalizedString(47005), RMLocalizedString(47006), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  Pages->Delete(Index);
  ResetView(true);
}

void TRMPreview::EditPage(int Index) {
  if (!CanEdit() || Index < 0 || Index >= GetPageCount()) return;
  WithPagesReturned([&] { Report->EditPreparedReport(Index); });
  ResetView(false);
}

void TRMPreview::DesignTemplate() {
  if (!CanEdit() || qobject_cast<TRMCompositeReport*>(Report)) return;
  WithPagesReturned([&] { Report->DesignFromPreview(); });
  ResetView(false);
}

// --- files ------------------------------------------------------------------------------

void TRMPreview::LoadFromFile(const QString& Name) {
  if (!Pages || !Report) return;
  // Read into a list of its own: a file that cannot be read keeps the pages.
  auto loaded = std::make_unique<TRMEMFPages>(Report);
  loaded->LoadFromFile(Name);
  ReleasePageDrawings();
  Pages = std::move(loaded);
  // The loaded pages were not built from this report's templates. With the flag off PageSetup does
  // nothing, where it would otherwise prepare the report again and replace them.
  Report->CanRebuild = false;
  CurPage = 1;
  UpdateLayout();
  UpdatePageLabel();
  ShowPage();
  panel_->update();
}

void TRMPreview::SaveToFile(const QString& Name, int FilterIndex) {
  if (!Pages || !Report) return;
  if (FilterIndex == 1) {
    const QFileInfo info(Name);
    // The given extension gives way to .rmp, and only the part after the last dot counts:
    // sales.v2.txt becomes sales.v2.rmp.
    const QString target = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".rmp");
    // EMFPages is asked inside the job, because the report holds the list only while it runs.
    WithPagesReturned([&] { Report->EMFPages()->SaveToFile(target); });
  }
  // No export filter is registered in this program: other indexes save nothing.
  ResetView(false);
}

// --- print and page setup ------------------------------------------------------------

void TRMPreview::Print() {
  if (!GetPageCount() || !Report) return;
  TRMReport::TRMPrintChoices choices;
  choices.Copies = Report->DefaultCopies;
  choices.Collate = Report->DefaultCollate;
  // Paper and scale of an earlier print are cleared before the question, so they do not carry over
  // when the user cancels.
  Report->TargetPaper = -1;
  Report->PrintScale = 100;
  if (!RMAskPrintChoices(*Report, this, CurPage, choices)) return;
  Report->TargetPaper = choices.TargetPaper;
  Report->PrintScale = choices.Scale;
  WithPagesReturned(
      [&] { Report->PrintPreparedReport(choices.PageNumbers, choices.Copies, choices.Parity, choices.Collate); });
  ResetView(false);
  TellOutputFile(this);
}

void TRMPreview::PrintCurrentPage() {
  if (!GetPageCount() || !Report) return;
  Report->TargetPaper = -1;
  WithPagesReturned([&] { Report->PrintPreparedReport(QString::number(CurPage), 1, 0, Report->DefaultCollate); });
  ResetView(false);
  TellOutputFile(this);
}

void TRMPreview::PageSetup() {
  // Needs a report that can be prepared again, since the new paper takes effect only by rebuilding
  // the pages.
  if (!GetPageCount() || !Report || !Report->CanRebuild) return;
  TRMPageSetupForm dialog(this);
  TRMPageSetting& s = *dialog.PageSetting();
  const TRMEMFPage* first = Pages->GetPage(0);
  TRMPrinter* printer = RMGetPrinter();
  s.PrinterName = RMGetPrinterList()->Name(printer->PrinterIndex);
  s.PrintToDefault = Report->PrintToDefault ? 1 : 0;
  s.DoublePass = Report->DoublePass ? 1 : 0;
  s.Taoda = Report->Taoda;
  s.PrintBackColor = Report->PrintBackColor;
  // Unit 1 counts tenths of a millimetre, hence the division by 10 here and the factor of 10 in
  // toPixels below.
  const auto toMm = [](int Pixels) { return RMRoundTo(1, RMConvertToUnits(1, Pixels) / 10.0); };
  s.SetMarginValue(0, toMm(first->Margins.left()));
  s.SetMarginValue(1, toMm(first->Margins.top()));
  s.SetMarginValue(2, toMm(first->Margins.right()));
  s.SetMarginValue(3, toMm(first->Margins.bottom()));
  s.SetOrientation(first->Orientation);
  // Assigned after SetOrientation, so that the page's own width and height stand whatever the
  // orientation call does to them.
  s.PaperWidth = first->PaperWidth;
  s.PaperHeight = first->PaperHeight;
  s.Bin = first->Bin;
  s.PaperSize = qint16(first->PaperSize);
  if (RMExecDialog(dialog) != QDialog::Accepted) return;

  const int chosen = dialog.cmbPrinterNames->currentIndex();
  if (chosen != printer->PrinterIndex) {
    if (Report->TryChangePrinter(printer->PrinterIndex, chosen)) s.PrinterName = RMGetPrinterList()->Name(chosen);
  }
  Report->PrintToDefault = s.PrintToDefault ? 0xFFFF : 0;
  Report->DoublePass = s.DoublePass ? 0xFFFF : 0;
  Report->Taoda = s.Taoda;
  Report->PrintBackColor = s.PrintBackColor;
  const auto toPixels = [](double Mm) { return int(std::lround(RMConvertFromUnits(1, Mm * 10))); };
  const QMargins margins(toPixels(s.MarginLeft), toPixels(s.MarginTop), toPixels(s.MarginRight),
                         toPixels(s.MarginBottom));
  TRMEMFPage* firstPage = Pages->GetPage(0);
  firstPage->Margins = margins;
  firstPage->Orientation = s.Orientation;
  firstPage->Bin = s.Bin;
  // The templates must carry the new margins and paper before PrepareReport, which builds the
  // pages from them.
  TRMPages* templates = Report->Pages();
  for (int i = 0; i < templates->GetCount(); ++i) {
    TRMPage* page = templates->GetPage(i);
    if (page->Type == ptDialog) continue;  // dialog-form pages have no paper
    page->SetMargins(margins);
    page->ChangePaper(s.PaperSize, s.PaperWidth, s.PaperHeight, s.Orientation, s.Bin);
  }
  if (OnPageSetup) OnPageSetup(s);
  WithPagesReturned([&] { Report->PrepareReport(); });
  // The rebuilt report may have a different number of pages, so the view starts again at page 1.
  ResetView(true);
}
