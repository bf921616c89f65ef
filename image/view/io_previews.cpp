/*
 * Runs a modal dialog in which the user tunes the encoding settings of an image format and sees
 * their effect. Values go from params_ to the working copy work_ (LoadWorking), on to the controls
 * (FillPage), back after an edit (ReadPage) and at last to params_ for the active page
 * (WriteBack). DoPreview encodes the source through the private io_ and shows the size and the
 * result. filling_ mutes the handlers while code sets controls, and computing_ keeps previews from
 * nesting. AcceptPageSet has to come before the dialog is shown, because Activate picks the tabs
 * from its bits.
 */
#include "image/view/io_previews.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <functional>

#include "image/core/dorozuv_proc.h"
#include "image/core/ie_bitmap.h"
#include "image/core/ie_lists.h"
#include "image/core/ie_utils.h"
#include "image/io/format_registry.h"
#include "image/view/dorozuv_view.h"
#include "image/view/palette_dialog.h"
#include "image/view/word_table.h"
#include "platform/base/scoped_value.h"
#include "platform/base/stream.h"

namespace {

using endo::ScopedValue;

// Client size of the full form and the heights of the simplified one, at 96 DPI.
constexpr int kFormWidth = 527;
constexpr int kFormHeight = 425;
constexpr int kSimplifiedPagesHeight = 122;
constexpr int kSimplifiedFormHeight = 360;
// Milliseconds between two rounds of events during a preview: often enough
// for the progress bar and a dragged slider, rare enough not to slow it.
constexpr qint64 kEventsInterval = 40;

// Page-set bits.
constexpr int kAllPages = 1;
constexpr int kCurrentTypePage = 2;
// Bits 2 to 9. The mask leaves out the two request flags above, so pageSet_ holds page bits alone.
constexpr int kPageBits = 0x3FC;

// FileType -> the page-set bit of its page (0: the type has no page).
int PageBitOfFileType(int FileType) {
  switch (FileType) {
    case ioTIFF:
      return ppTIFF;
    case ioGIF:
      return ppGIF;
    case ioJPEG:
      return ppJPEG;
    case ioPCX:
      return ppPCX;
    case ioBMP:
      return ppBMP;
    case ioPNG:
      return ppPNG;
    case ioTGA:
      return ppTGA;
    case ioJP2:
    case ioJ2K:
      return ppJ2000;
    default:
      return 0;
  }
}

struct PageInfo {
  const char* title;
  int bit;
  int fileType;
  bool simplified;  // a tab of the simplified layout
  bool full;        // a tab of the full layout
};
// One row per tab, in the order of the Page values, because Activate and ComputePreview index this
// table by page number. JPEG, TIFF and GIF have two rows with the same bit, one for each layout;
// the other five rows serve both layouts.
constexpr PageInfo kPages[TfIOPreviews::kPageCount] = {
    {"JPEG", ppJPEG, ioJPEG, false, true}, {"TIFF", ppTIFF, ioTIFF, false, true},
    {"GIF", ppGIF, ioGIF, false, true},    {"BMP", ppBMP, ioBMP, true, true},
    {"PCX", ppPCX, ioPCX, true, true},     {"PNG", ppPNG, ioPNG, true, true},
    {"TGA", ppTGA, ioTGA, true, true},     {"JPEG2000", ppJ2000, ioJ2K, true, true},
    {"JPEG", ppJPEG, ioJPEG, true, false}, {"TIFF", ppTIFF, ioTIFF, true, false},
    {"GIF", ppGIF, ioGIF, true, false},
};

// Colour choices: (bits per sample, samples per pixel) of each item.
struct Layout {
  int bits, samples;
};
// Indexed by the item of the BMP colour combo. {5, 3} belongs to the 65536 item: 5 bits for each
// of three samples make 15 bits, so ComputePreview gets n = 32768 and leaves the colours of the
// result unreduced.
constexpr Layout kBMPColors[] = {{1, 1}, {4, 1}, {8, 1}, {5, 3}, {8, 3}, {8, 3}};
constexpr Layout kPCXColors[] = {{1, 1}, {4, 1}, {8, 1}, {8, 3}};
constexpr Layout kThreeColors[] = {{1, 1}, {8, 1}, {8, 3}};  // PNG and TGA
constexpr Layout kTIFFColors[] = {{1, 1}, {4, 1}, {8, 1}, {16, 1}, {8, 3}};
// Positions in the colour combos of both TIFF pages and also indexes into kTIFFColors, so the
// three orders must stay equal.
enum { tcBW, tc16, tc256, tc65536, tc16M };

// Positions in the photometric combo of the full TIFF page, whose index is stored as it is. Code
// below relies on the order too: up to tpBlackIsZero means grey, and up to tpMask adds RGB,
// palette and mask.
enum TIFFPhotometric { tpWhiteIsZero, tpBlackIsZero, tpRGB, tpPalette, tpMask, tpCMYK, tpYCbCr, tpCIELab };
// Codes kept as item data in the compression combos. The values 1 to 4 have no name here and are
// recognised by IsCCITT.
enum TIFFCompressionCode { tcNone = 0, tcLZW = 5, tcJPEG = 7, tcPackBits = 8 };
bool IsCCITT(int Code) { return Code >= 1 && Code <= 4; }

// Finds the combo item for stored parameters, the way back from kBMPColors. With one sample, a
// depth other than 1 or 4 shows as 256; with more samples, 5 bits gives item 3 and other depths
// give item 4.
int BMPColorItem(int Bits, int Samples) {
  if (Samples == 1) return Bits == 1 ? 0 : Bits == 4 ? 1 : 2;
  return Bits == 5 ? 3 : 4;
}
int PCXColorItem(int Bits, int Samples) {
  if (Samples == 1) return Bits == 1 ? 0 : Bits == 4 ? 1 : 2;
  return 3;
}
// These formats offer no 16-colour item, so a 4-bit, one-sample setting left by another format
// shows as 256.
int ThreeColorItem(int Bits, int Samples) {
  if (Samples == 1) return Bits == 1 ? 0 : 1;
  return 2;
}
// The depth gives a first item, which the photometric then overrules where the two don't fit. A
// 4-bit RGBPALETTE stays at 16, but 4-bit BLACKISZERO becomes 256, because grey keeps just B/W,
// 256 and 65536. CMYK, YCBCR and CIELAB give 16M at any depth.
int TIFFColorItem(int Bits, int Samples, int Photometric) {
  int item = tc16M;
  if (Samples == 1) {
    if (Bits <= 1)
      item = tcBW;
    else if (Bits <= 4)
      item = tc16;
    else if (Bits <= 8)
      item = tc256;
    else
      item = tc65536;
  }
  switch (Photometric) {
    case tpCMYK:
    case tpYCbCr:
    case tpCIELab:
      return tc16M;
    case tpRGB:
    case tpPalette:
    case tpMask:
      return item == tcBW ? tc16M : item;
    default:
      return item == tcBW ? tcBW : item == tc65536 ? tc65536 : tc256;
  }
}

QString Bytes(int64_t Count) { return QString::number(Count) + QStringLiteral(" bytes"); }

// A stored value outside the list shows as the nearest item. The combo must already have an item:
// with a count of 0 the upper bound would be -1, below the lower one, which std::clamp doesn't
// allow.
void SetCombo(QComboBox* Box, int Index) { Box->setCurrentIndex(std::clamp(Index, 0, Box->count() - 1)); }

}  // namespace

int IENumberEditValue(const QString& Text, int Default, int Min, int Max) {
  bool ok = false;
  // Read as 64 bits, so that 3000000000 is clamped to Max instead of failing. Text that is empty
  // or no whole number gives Default. With the quality limits (50, 0, 100), "250" reads as 100,
  // "-3" as 0 and "abc" as 50.
  const qlonglong v = Text.trimmed().toLongLong(&ok);
  if (!ok) return Default;
  return int(std::clamp<qlonglong>(v, Min, Max));
}

// ---------------------------------------------------------------------------
// Building the form

// Small helpers that add captioned rows to a page's grid.
class TfIOPreviews::Builder {
 public:
  Builder(TfIOPreviews& D, QWidget* Page) : d(D), page(Page), grid(new QGridLayout(Page)) {
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
  }
  QLabel* Label(int Row, int Column, int Word, bool Colon = true) {
    auto* l = new QLabel(page);
    // The label gets no text yet. ApplyCaptions finds it later through these properties and writes
    // the word in the dialog's language, with a colon if asked.
    l->setProperty("word", Word);
    l->setProperty("colon", Colon);
    grid->addWidget(l, Row, Column);
    return l;
  }
  QComboBox* Combo(int Row, int Column, std::initializer_list<const char*> Items) {
    auto* c = new QComboBox(page);
    for (const char* i : Items) c->addItem(QString::fromUtf8(i));
    grid->addWidget(c, Row, Column);
    // Qt emits activated for a choice by the user and not for setCurrentIndex, so filling a page
    // doesn't come through here. The lambda keeps the dialog's address rather than the builder's,
    // because the builder is gone when its block in BuildForm ends.
    QObject::connect(c, &QComboBox::activated, &d, [dp = &d] { dp->ControlChanged(true); });
    return c;
  }
  QCheckBox* Check(int Row, int Column, int Word, bool Colon) {
    auto* c = new QCheckBox(page);
    c->setProperty("word", Word);
    c->setProperty("colon", Colon);
    grid->addWidget(c, Row, Column);
    QObject::connect(c, &QCheckBox::clicked, &d, [dp = &d] { dp->ControlChanged(true); });
    return c;
  }
  QLineEdit* Text(QGridLayout* G, QWidget* Parent, int Row, int Column, int Span = 1) {
    auto* e = new QLineEdit(Parent);
    G->addWidget(e, Row, Column, 1, Span);
    // textEdited fires for typing but not for setText. These fields pass false: they change what
    // is stored and enable Apply, but start no preview.
    QObject::connect(e, &QLineEdit::textEdited, &d, [dp = &d] { dp->ControlChanged(false); });
    return e;
  }
  QSpinBox* Spin(int Row, int Column, int Max, bool AffectsEncoding) {
    auto* s = new QSpinBox(page);
    s->setRange(0, Max);
    grid->addWidget(s, Row, Column);
    // Unlike the signals of the combos and check boxes, valueChanged also fires when FillPage sets
    // the value, so this connection depends on the filling_ test in ControlChanged.
    QObject::connect(s, &QSpinBox::valueChanged, &d,
                     [dp = &d, AffectsEncoding] { dp->ControlChanged(AffectsEncoding); });
    return s;
  }
  // An edit with a track bar: typing moves the bar, the bar writes the edit.
  void EditWithBar(int Row, int Max, int Default, QLineEdit*& Edit, QSlider*& Bar) {
    Edit = new QLineEdit(page);
    Edit->setMaximumWidth(50);
    Bar = new QSlider(Qt::Horizontal, page);
    Bar->setRange(0, Max);
    Bar->setStyleSheet(QStringLiteral("QSlider::handle:horizontal { width: 10px; }"));
    grid->addWidget(Edit, Row, 1);
    grid->addWidget(Bar, Row, 2, 1, 2);
    // Edit and Bar are references to the caller's pointers. The lambdas outlive this call, so they
    // capture plain copies of the two pointers instead.
    QLineEdit* edit = Edit;
    QSlider* bar = Bar;
    TfIOPreviews* dp = &d;
    QObject::connect(edit, &QLineEdit::textEdited, dp, [dp, edit, bar, Max, Default] {
      {
        // setValue fires the bar's valueChanged at once. With filling_ set, the handler below
        // returns and doesn't overwrite the text being typed: after "250" on the quality page the
        // bar stands at 100, while the edit still shows 250.
        ScopedValue filling(dp->filling_, true);
        bar->setValue(IENumberEditValue(edit->text(), Default, 0, Max));
      }
      // Stays outside the guarded block, because ControlChanged returns without reading the page
      // while filling_ is true.
      dp->ControlChanged(true);
    });
    QObject::connect(bar, &QSlider::valueChanged, dp, [dp, edit, bar] {
      if (dp->filling_) return;
      edit->setText(QString::number(bar->value()));
      dp->ControlChanged(true);
    });
  }
  TIEColorPanel* Panel(int Row, int Column) {
    auto* p = new TIEColorPanel(page);
    grid->addWidget(p, Row, Column);
    return p;
  }
  // The original and compressed size rows.
  void Sizes(Page P, int Row, int Column = 0) {
    Label(Row, Column, 43);
    // Each page needs its Sizes call: FillPage writes both value labels of a page whatever its
    // format, and finds them in these arrays by page number.
    d.origValue_[size_t(P)] = new QLabel(QStringLiteral("---"), page);
    grid->addWidget(d.origValue_[size_t(P)], Row, Column + 1, 1, 2);
    Label(Row + 1, Column, 44);
    d.compValue_[size_t(P)] = new QLabel(QStringLiteral("---"), page);
    grid->addWidget(d.compValue_[size_t(P)], Row + 1, Column + 1, 1, 2);
  }
  void Stretch(int Row) { grid->setRowStretch(Row, 1); }
  QGroupBox* Group(int Row, int Column, int RowSpan, int ColSpan, int Word, QGridLayout*& G) {
    auto* g = new QGroupBox(page);
    g->setProperty("word", Word);
    // ApplyCaptions casts widgets with this property to QGroupBox without a check, so set it on
    // group boxes alone.
    g->setProperty("group", true);
    grid->addWidget(g, Row, Column, RowSpan, ColSpan);
    G = new QGridLayout(g);
    G->setContentsMargins(6, 2, 6, 2);
    G->setVerticalSpacing(3);
    return g;
  }
  QLabel* GroupLabel(QGridLayout* G, QWidget* Group, int Row, int Column, int Word, bool Colon = true) {
    auto* l = new QLabel(Group);
    l->setProperty("word", Word);
    l->setProperty("colon", Colon);
    G->addWidget(l, Row, Column);
    return l;
  }

  TfIOPreviews& d;
  QWidget* page;
  QGridLayout* grid;
};

// Setup.Params must not be null, as it is dereferenced here without a test. Setup.Source may be
// null; the source view then keeps the bitmap it was created with.
TfIOPreviews::TfIOPreviews(TDorozUvIO& Owner, const TIEPreviewsSetup& Setup)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      owner_(Owner),
      params_(*Setup.Params),
      language_(Setup.Language),
      defaultLock_(Setup.DefaultLockPreview),
      simplified_(Setup.Simplified),
      bwMethod_(Setup.BWMethod) {
  // A separate I/O component does the trial encodings, so their settings, palette and attached
  // bitmap are set on it and not on owner_.
  io_ = std::make_unique<TDorozUvIO>();
  io_->SetStreamHeaders(false);
  io_->OnProgress = [this](void*, int per) { Progress(per); };
  proc_ = std::make_unique<TDorozUvProc>();
  proc_->SetAutoUndo(false);
  colorDialog_ = new QColorDialog(this);
  // Has to come before the lines below, which use the button and the source view created here.
  BuildForm(Setup.Font);
  btnApply->setVisible(Setup.ApplyButton);
  btnApply->setEnabled(false);
  if (Setup.Source != nullptr) {
    source_->IEBitmap()->Assign(*Setup.Source);
    source_->Update();
  }
  // Comes after BuildForm because it searches the dialog's children for the word properties set
  // there.
  ApplyCaptions();
}

TfIOPreviews::~TfIOPreviews() {
  // The private components forget the views before these go.
  io_->AttachIEBitmap(nullptr);
  proc_->SetAttachedDorozUv(nullptr);
}

void TfIOPreviews::BuildForm(const QFont& Font) {
  setFont(Font);
  // The form constants are meant for 96 DPI. At 144 DPI the scale is 1.5, and the full form of 527
  // by 425 becomes 790 by 637 pixels, with fractions cut off.
  const double scale = logicalDpiY() / 96.0;
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(4, 4, 4, 4);
  top->setSpacing(3);

  // Source and result views with the buttons beside them.
  auto* viewsRow = new QHBoxLayout;
  top->addLayout(viewsRow, 1);
  auto* views = new QGridLayout;
  viewsRow->addLayout(views, 1);
  lblSource = new QLabel(this);
  lblResult = new QLabel(this);
  source_ = new TDorozUvView(this);
  result_ = new TDorozUvView(this);
  for (TDorozUvView* v : {source_, result_}) {
    v->SetBackground(0xC0C0C0);
    QFont viewFont(QStringLiteral("MS Sans Serif"));
    viewFont.setPixelSize(11);
    v->GetIO()->SetPreviewFont(viewFont);
  }
  views->addWidget(lblSource, 0, 0);
  views->addWidget(lblResult, 0, 1);
  views->addWidget(source_, 1, 0);
  views->addWidget(result_, 1, 1);
  progressBar = new QProgressBar(this);
  progressBar->setRange(0, 100);
  progressBar->setValue(0);
  progressBar->setTextVisible(false);
  progressBar->setMaximumHeight(int(8 * scale));
  views->addWidget(progressBar, 2, 0, 1, 2);
  views->setRowStretch(1, 1);
  // The source view leads: its zoom and scroll are copied to the result. Nothing is connected the
  // other way, so the two can't call each other in a circle.
  source_->OnViewChange = [this](TDorozUvView*, int) { FollowSourceView(); };

  auto* buttons = new QVBoxLayout;
  viewsRow->addLayout(buttons);
  btnOK = new QPushButton(this);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(this);
  btnPreview = new QPushButton(this);
  btnApply = new QPushButton(this);
  chkLockPreview = new QCheckBox(this);
  for (QWidget* w : std::initializer_list<QWidget*>{btnOK, btnCancel, btnPreview, btnApply, chkLockPreview}) {
    buttons->addWidget(w);
  }
  buttons->addStretch(1);
  connect(btnOK, &QPushButton::clicked, this, [this] {
    // The settings are stored before the dialog closes, so params_ is up to date when Execute
    // returns true. Cancel goes straight to reject and leaves out this step.
    WriteBack();
    accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnPreview, &QPushButton::clicked, this, &TfIOPreviews::DoPreview);
  connect(btnApply, &QPushButton::clicked, this, &TfIOPreviews::ApplyClicked);
  connect(chkLockPreview, &QCheckBox::clicked, this, &TfIOPreviews::LockClicked);

  pageControl_ = new QTabWidget(this);
  top->addWidget(pageControl_);
  for (int i = 0; i < kPageCount; ++i) {
    // All pages are built and added in either layout, which keeps the tab index equal to the Page
    // value. Activate then hides the tabs that the layout or the page set leaves out.
    pages_[size_t(i)] = new QWidget;
    pageControl_->addTab(pages_[size_t(i)], QString::fromLatin1(kPages[i].title));
  }
  // Hiding tabs and choosing one in Activate can change the current tab as well. The two tests
  // hold those changes back, and Activate calls PageChanged itself once the dialog is ready.
  connect(pageControl_, &QTabWidget::currentChanged, this, [this] {
    if (activated_ && !filling_) PageChanged();
  });

  {  // JPEG
    Builder b(*this, pages_[pgJPEG]);
    b.Label(0, 0, 38);
    b.EditWithBar(0, 100, 50, edtJPEGQuality, trkJPEGQuality);
    b.Label(1, 0, 39);
    cbxJPEGDCTMethod = b.Combo(1, 1, {"ISLOW", "IFAST", "FLOAT"});
    b.Label(1, 2, 40);
    spnJPEGSmoothing = b.Spin(1, 3, 100, true);
    b.Label(2, 0, 49);
    cbxJPEGPhotometric = b.Combo(2, 1, {"RGB", "GrayScale", "YCbCr", "CMYK", "YCbCrK"});
    chkJPEGOptimalHuffman = b.Check(2, 2, 42, false);
    chkJPEGProgressive = b.Check(2, 3, 46, false);
    b.Sizes(pgJPEG, 3);
    b.Stretch(5);
  }
  {  // JPEG, simplified
    Builder b(*this, pages_[pgJPEGSimple]);
    b.Label(0, 0, 38);
    b.EditWithBar(0, 100, 50, edtJPEGSQuality, trkJPEGSQuality);
    b.Sizes(pgJPEGSimple, 1);
    b.Stretch(3);
  }
  {  // TIFF
    Builder b(*this, pages_[pgTIFF]);
    b.Label(0, 0, 47);
    // Left empty here; FillTIFFCompressionLists adds the items during activation, before the page
    // is first filled.
    cbxTIFFCompression = b.Combo(0, 1, {});
    b.Label(1, 0, 48);
    // False because the image index isn't passed to the trial encoding: changing it enables Apply
    // but needs no new preview.
    spnTIFFImageIndex = b.Spin(1, 1, 1000, false);
    b.Label(2, 0, 49);
    cbxTIFFPhotometric = b.Combo(
        2, 1, {"WHITEISZERO/Gray", "BLACKISZERO/Gray", "RGB", "RGBPALETTE", "TRANSPMASK", "CMYK", "YCBCR", "CIELAB"});
    b.Label(3, 0, 58);
    cbxTIFFColors = b.Combo(3, 1, {"B/W", "16", "256", "65536", "16M"});
    b.Sizes(pgTIFF, 4);
    QGridLayout* g = nullptr;
    grpTIFFDocument = b.Group(0, 2, 7, 2, 50, g);
    b.GroupLabel(g, grpTIFFDocument, 0, 0, 56);
    edtTIFFXPos = b.Text(g, grpTIFFDocument, 0, 1, 3);
    b.GroupLabel(g, grpTIFFDocument, 1, 0, 57);
    edtTIFFYPos = b.Text(g, grpTIFFDocument, 1, 1, 3);
    b.GroupLabel(g, grpTIFFDocument, 2, 0, 51);
    edtTIFFName = b.Text(g, grpTIFFDocument, 2, 1, 3);
    b.GroupLabel(g, grpTIFFDocument, 3, 0, 52);
    edtTIFFDescription = b.Text(g, grpTIFFDocument, 3, 1, 3);
    b.GroupLabel(g, grpTIFFDocument, 4, 0, 53);
    edtTIFFPageName = b.Text(g, grpTIFFDocument, 4, 1, 3);
    b.GroupLabel(g, grpTIFFDocument, 5, 0, 54);
    edtTIFFPageNumber = b.Text(g, grpTIFFDocument, 5, 1);
    b.GroupLabel(g, grpTIFFDocument, 5, 2, 55, false);
    edtTIFFPageCount = b.Text(g, grpTIFFDocument, 5, 3);
    b.Stretch(6);
    // Qt calls slots in the order of connection. ControlChanged, connected by Combo, reads the
    // page first; this handler then adjusts the other combo and calls ControlChanged again, so
    // work_ ends up with the matching pair.
    connect(cbxTIFFPhotometric, &QComboBox::activated, this, &TfIOPreviews::TIFFPhotometricChanged);
    connect(cbxTIFFColors, &QComboBox::activated, this, &TfIOPreviews::TIFFColorsChanged);
  }
  {  // TIFF, simplified
    Builder b(*this, pages_[pgTIFFSimple]);
    b.Label(0, 0, 47);
    cbxTIFFSCompression = b.Combo(0, 1, {});
    b.Label(1, 0, 58);
    cbxTIFFSColors = b.Combo(1, 1, {"2", "16", "256", "65536", "16777216"});
    b.Sizes(pgTIFFSimple, 2);
    b.Stretch(4);
    connect(cbxTIFFSCompression, &QComboBox::activated, this, &TfIOPreviews::TIFFSCompressionChanged);
    connect(cbxTIFFSColors, &QComboBox::activated, this, &TfIOPreviews::TIFFSColorsChanged);
  }
  {  // GIF
    Builder b(*this, pages_[pgGIF]);
    b.Label(0, 0, 48);
    spnGIFImageIndex = b.Spin(0, 1, 1000, false);
    b.Label(1, 0, 58);
    cbxGIFColors = b.Combo(1, 1, {"B/W", "4", "8", "16", "32", "64", "128", "256"});
    chkGIFTransparent = b.Check(2, 0, 59, true);
    b.Label(2, 1, 60);
    pnlGIFTransparent = b.Panel(2, 2);
    chkGIFInterlaced = b.Check(3, 0, 61, true);
    b.Label(3, 1, 62);
    pnlGIFBackground = b.Panel(3, 2);
    b.Sizes(pgGIF, 4);
    QGridLayout* g = nullptr;
    grpGIFAdvanced = b.Group(0, 3, 4, 1, 45, g);
    b.GroupLabel(g, grpGIFAdvanced, 0, 0, 63);
    edtGIFLeft = b.Text(g, grpGIFAdvanced, 0, 1);
    b.GroupLabel(g, grpGIFAdvanced, 1, 0, 64);
    edtGIFTop = b.Text(g, grpGIFAdvanced, 1, 1);
    b.GroupLabel(g, grpGIFAdvanced, 2, 0, 65);
    edtGIFDelay = b.Text(g, grpGIFAdvanced, 2, 1);
    auto* unit = new QLabel(QStringLiteral("1/100 s"), grpGIFAdvanced);
    g->addWidget(unit, 2, 2);
    b.Stretch(6);
    pnlGIFTransparent->OnClick = [this] {
      // The depth is read at the time of the click: with 4 bits per sample the picker is given 1
      // << 4 = 16 colours. The last argument asks for a preview first if no palette exists yet.
      PickPaletteColour(pnlGIFTransparent, work_.GIFTransparentColor, 1 << work_.BitsPerSample, true);
    };
    pnlGIFBackground->OnClick = [this] {
      PickPaletteColour(pnlGIFBackground, work_.GIFBackground, 1 << work_.BitsPerSample, true);
    };
  }
  {  // GIF, simplified
    Builder b(*this, pages_[pgGIFSimple]);
    b.Label(0, 0, 58);
    cbxGIFSColors = b.Combo(0, 1, {"B/W", "4", "8", "16", "32", "64", "128", "256"});
    b.Sizes(pgGIFSimple, 1);
    b.Stretch(3);
  }
  {  // BMP
    Builder b(*this, pages_[pgBMP]);
    b.Label(0, 0, 47);
    cbxBMPCompression = b.Combo(0, 1, {"UNCOMPRESSED", "RLE"});
    b.Label(1, 0, 58);
    cbxBMPColors = b.Combo(1, 1, {"B/W", "16", "256", "65536", "16M", "16M (32bit)"});
    b.Sizes(pgBMP, 2);
    b.Stretch(4);
  }
  {  // PCX
    Builder b(*this, pages_[pgPCX]);
    b.Label(0, 0, 47);
    cbxPCXCompression = b.Combo(0, 1, {"UNCOMPRESSED", "RLE"});
    b.Label(1, 0, 58);
    cbxPCXColors = b.Combo(1, 1, {"B/W", "16", "256", "16M"});
    b.Sizes(pgPCX, 2);
    b.Stretch(4);
  }
  {  // PNG
    Builder b(*this, pages_[pgPNG]);
    b.Label(0, 0, 58);
    cbxPNGColors = b.Combo(0, 1, {"B/W", "256", "16M"});
    QLabel* background = b.Label(1, 0, 62);
    pnlPNGBackground = b.Panel(1, 1);
    b.Sizes(pgPNG, 2);
    QGridLayout* g = nullptr;
    grpPNGAdvanced = b.Group(0, 3, 4, 1, 45, g);
    b.GroupLabel(g, grpPNGAdvanced, 0, 0, 66);
    // The controls of this group lie in its own grid, while Combo and Check place theirs in the
    // page's grid. They are therefore made by hand and need their own connections to
    // ControlChanged below.
    cbxPNGFilter = new QComboBox(grpPNGAdvanced);
    cbxPNGFilter->addItems({QStringLiteral("None"), QStringLiteral("Sub"), QStringLiteral("Paeth")});
    g->addWidget(cbxPNGFilter, 0, 1);
    b.GroupLabel(g, grpPNGAdvanced, 1, 0, 47);
    cbxPNGCompression = new QComboBox(grpPNGAdvanced);
    cbxPNGCompression->addItem(QStringLiteral("None"));
    // The item index is itself the stored compression value: None is 0, the numbers stand for 1 to
    // 8, and Max is 9.
    for (int i = 1; i <= 8; ++i) cbxPNGCompression->addItem(QString::number(i));
    cbxPNGCompression->addItem(QStringLiteral("Max"));
    g->addWidget(cbxPNGCompression, 1, 1);
    chkPNGInterlaced = new QCheckBox(grpPNGAdvanced);
    chkPNGInterlaced->setProperty("word", 61);
    chkPNGInterlaced->setProperty("colon", false);
    g->addWidget(chkPNGInterlaced, 2, 0, 1, 2);
    for (QComboBox* c : {cbxPNGFilter, cbxPNGCompression}) {
      connect(c, &QComboBox::activated, this, [this] { ControlChanged(true); });
    }
    connect(chkPNGInterlaced, &QCheckBox::clicked, this, [this] { ControlChanged(true); });
    b.Stretch(4);
    pnlPNGBackground->OnClick = [this] { PickColour(pnlPNGBackground, work_.PNGBackground); };
    // The controls are hidden but still exist, because both layouts share this page: FillPage and
    // ReadPage go on using them, which carries the stored filter, compression and interlacing
    // through unchanged.
    if (simplified_) {
      background->hide();
      pnlPNGBackground->hide();
      grpPNGAdvanced->hide();
    }
  }
  {  // TGA
    Builder b(*this, pages_[pgTGA]);
    b.Label(0, 0, 58);
    cbxTGAColors = b.Combo(0, 1, {"B/W", "256", "16M"});
    QLabel* background = b.Label(1, 0, 62);
    pnlTGABackground = b.Panel(1, 1);
    chkTGACompression = b.Check(2, 0, 47, true);
    b.Sizes(pgTGA, 3);
    QLabel* name = b.Label(0, 3, 51);
    edtTGAName = b.Text(b.grid, pages_[pgTGA], 0, 4);
    QLabel* description = b.Label(1, 3, 52);
    edtTGADescription = b.Text(b.grid, pages_[pgTGA], 1, 4);
    b.Stretch(5);
    pnlTGABackground->OnClick = [this] { PickColour(pnlTGABackground, work_.TGAKeyColor); };
    // As on the PNG page, hidden fields are still filled and read, so the name and description
    // survive an edit made in the simplified layout.
    if (simplified_) {
      for (QWidget* w : std::initializer_list<QWidget*>{background, pnlTGABackground, name, edtTGAName, description,
                                                        edtTGADescription}) {
        w->hide();
      }
    }
  }
  {  // JPEG 2000
    Builder b(*this, pages_[pgJ2000]);
    b.Label(0, 0, 123);
    b.EditWithBar(0, 1000, 1000, edtJ2000Rate, trkJ2000Rate);
    QLabel* photometric = b.Label(1, 0, 49);
    cbxJ2000Photometric = b.Combo(1, 1, {"GrayScale", "RGB", "YCbCr"});
    b.Sizes(pgJ2000, 2);
    b.Stretch(4);
    if (simplified_) {
      photometric->hide();
      cbxJ2000Photometric->hide();
    }
  }

  if (simplified_) {
    pageControl_->setFixedHeight(int(std::trunc(logicalDpiY() * kSimplifiedPagesHeight / 96.0)));
    setFixedSize(int(kFormWidth * scale), int(std::trunc(logicalDpiY() * kSimplifiedFormHeight / 96.0)));
  } else {
    setFixedSize(int(kFormWidth * scale), int(kFormHeight * scale));
  }
}

QString TfIOPreviews::Word(int Index) const { return QString::fromStdString(IEGetWord(Index, language_)); }

void TfIOPreviews::ApplyCaptions() {
  setWindowTitle(Word(37));
  lblSource->setText(Word(1) + QLatin1Char(':'));
  lblResult->setText(Word(2) + QLatin1Char(':'));
  btnOK->setText(Word(3));
  btnCancel->setText(Word(4));
  btnPreview->setText(Word(0));
  chkLockPreview->setText(Word(5));
  chkLockPreview->setToolTip(Word(128));
  btnApply->setText(Word(120));
  // The ampersand gives the button a keyboard mnemonic in Qt. PickPaletteColour puts this caption
  // on each picker it opens.
  pickerCancelCaption_ = QLatin1Char('&') + Word(4);
  for (QWidget* w : findChildren<QWidget*>()) {
    const QVariant word = w->property("word");
    // Widgets without the property, such as the edits, the size values and the main buttons, keep
    // the text they have.
    if (!word.isValid()) continue;
    QString text = Word(word.toInt());
    if (w->property("group").toBool()) {
      static_cast<QGroupBox*>(w)->setTitle(QLatin1Char(' ') + text + QLatin1Char(' '));
      continue;
    }
    if (w->property("colon").toBool()) text += QLatin1Char(':');
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    if (auto* c = qobject_cast<QCheckBox*>(w)) c->setText(text);
  }
}

// ---------------------------------------------------------------------------
// Page set and activation

bool TfIOPreviews::AcceptPageSet(int PageSet) {
  // The flags add page bits to those passed in and are then masked off. kAllPages alone turns 1
  // into 0x3FD, stored as 0x3FC. kCurrentTypePage alone, with a file type that has no page, adds
  // nothing; the set stays empty and the result is false.
  int set = PageSet;
  if (set & kAllPages) set |= kPageBits;
  if (set & kCurrentTypePage) set |= PageBitOfFileType(params_.FileType);
  pageSet_ = set & kPageBits;
  return pageSet_ != 0;
}

bool TfIOPreviews::Execute() { return exec() == QDialog::Accepted; }

void TfIOPreviews::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Activation may compute a preview, whose progress lets events through; it
  // runs from the dialog's own loop, so that a Cancel clicked meanwhile ends
  // that loop instead of coming before it.
  if (!activated_) QMetaObject::invokeMethod(this, &TfIOPreviews::Activate, Qt::QueuedConnection);
}

bool TfIOPreviews::PageShown(Page P) const { return pageControl_->isTabVisible(int(P)); }

TfIOPreviews::Page TfIOPreviews::ActivePage() const { return Page(pageControl_->currentIndex()); }

void TfIOPreviews::SetActivePage(Page P) { pageControl_->setCurrentIndex(int(P)); }

void TfIOPreviews::Activate() {
  // The dialog may be shown again before the queued call has run, which queues a second one. That
  // second call ends here.
  if (activated_) return;
  {
    // Held for the whole block, so that changes of tabs and controls don't reach PageChanged or
    // ControlChanged before the page is completely set up.
    ScopedValue filling(filling_, true);
    chkLockPreview->setChecked(defaultLock_);
    btnPreview->setEnabled(!defaultLock_);
    // The page of FileType's registry entry opens, else the first shown.
    const TIEFormatEntry* entry = IEFindFormatRecord(params_.FileType);
    // A type without a registry entry falls back on the local table. If that gives 0, no page
    // matches and the first shown tab opens.
    const int typeBit = entry != nullptr ? entry->PreviewPages : PageBitOfFileType(params_.FileType);
    int first = -1, ofType = -1;
    for (int i = 0; i < kPageCount; ++i) {
      const bool kindShown = simplified_ ? kPages[i].simplified : kPages[i].full;
      const bool shown = kindShown && (pageSet_ & kPages[i].bit) != 0;
      pageControl_->setTabVisible(i, shown);
      if (shown && first < 0) first = i;
      // Testing shown matters because JPEG, TIFF and GIF each have two pages with the same bit:
      // for JPEG in the simplified layout, page pgJPEG matches the type but is hidden, and
      // pgJPEGSimple must be taken.
      if (shown && ofType < 0 && (kPages[i].bit & typeBit) != 0) ofType = i;
    }
    if (ofType >= 0 || first >= 0) pageControl_->setCurrentIndex(ofType >= 0 ? ofType : first);
    // Comes before FillPage, which looks up the stored compression code among these items.
    FillTIFFCompressionLists();
    LoadWorking();
    FillPage(ActivePage());
  }
  activated_ = true;
  source_->FitImage();
  // Handles waiting paint and layout events before a first preview that may take long. Clicks and
  // keys stay queued, so the user can't change a control before PageChanged has loaded the page.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  PageChanged();
}

void TfIOPreviews::FillTIFFCompressionLists() {
  struct Item {
    const char* text;
    int code;
  };
  static constexpr Item kItems[] = {
      {"UNCOMPRESSED", tcNone}, {"CCITT1D", 1},   {"G3FAX1D", 2},          {"G3FAX2D", 3}, {"G4FAX", 4},
      {"LZW", tcLZW},           {"JPEG", tcJPEG}, {"PACKBITS", tcPackBits}};
  for (QComboBox* box : {cbxTIFFCompression, cbxTIFFSCompression}) {
    box->clear();
    for (const Item& i : kItems) {
      // LZW is offered only with the library-wide encoder.
      if (i.code == tcLZW && IEGlobalTIFFLZWCompress == nullptr) continue;
      // The code is stored as item data because positions vary: JPEG is item 6 when LZW is offered
      // and item 5 when it isn't.
      box->addItem(QString::fromLatin1(i.text), i.code);
    }
  }
}

// These are the parameters of the private io_, holding the settings and palette of the latest
// trial encoding, and not the params_ that the dialog edits.
TIOParamsVals& TfIOPreviews::PrivateParams() { return io_->Params(); }

// ---------------------------------------------------------------------------
// Working copy and controls

void TfIOPreviews::LoadWorking() {
  // A new setting needs a line here as well as in FillPage, ReadPage and WriteBack, and in
  // ComputePreview too if it affects the encoding.
  const TIOParamsVals& p = params_;
  TIEPreviewValues& w = work_;
  w.JPEGQuality = p.JPEGQuality;
  w.JPEGColorSpace = p.JPEGColorSpace;
  w.JPEGDCTMethod = p.JPEGDCTMethod;
  w.JPEGOptimalHuffman = p.JPEGOptimalHuffman;
  w.JPEGSmoothing = p.JPEGSmoothing;
  w.JPEGProgressive = p.JPEGProgressive;
  w.J2000Rate = p.J2000Rate;
  w.J2000ColorSpace = p.J2000ColorSpace;
  w.TIFFCompression = p.TIFFCompression;
  w.TIFFImageIndex = p.TIFFImageIndex;
  w.TIFFPhotometric = p.TIFFPhotometric;
  w.TIFFXPosition = p.TIFFXPosition;
  w.TIFFYPosition = p.TIFFYPosition;
  w.TIFFDocumentName = p.TIFFDocumentName;
  w.TIFFImageDescription = p.TIFFImageDescription;
  w.TIFFPageName = p.TIFFPageName;
  w.TIFFPageNumber = p.TIFFPageNumber;
  w.TIFFPageCount = p.TIFFPageCount;
  w.TIFFLZWDecompress = p.TIFFLZWDecompress;
  w.TIFFLZWCompress = p.TIFFLZWCompress;
  w.GIFImageIndex = p.GIFImageIndex;
  w.GIFLeft = p.GIFLeft;
  w.GIFTop = p.GIFTop;
  w.GIFDelay = p.GIFDelay;
  w.GIFHasTransparentColor = p.GIFHasTransparentColor;
  w.GIFTransparentColor = p.GIFTransparentColor;
  w.GIFInterlaced = p.GIFInterlaced;
  w.GIFBackground = p.GIFBackground;
  w.GIFLZWDecompress = p.GIFLZWDecompress;
  w.GIFLZWCompress = p.GIFLZWCompress;
  w.BMPCompression = p.BMPCompression;
  w.PCXCompression = p.PCXCompression;
  w.PNGInterlaced = p.PNGInterlaced;
  w.PNGBackground = p.PNGBackground;
  w.PNGFilter = p.PNGFilter;
  w.PNGCompression = p.PNGCompression;
  w.TGACompressed = p.TGACompressed;
  w.TGAKeyColor = p.TGAKeyColor;
  w.TGAJobName = p.TGAJobName;
  w.TGAImageID = p.TGAImageID;
  w.BitsPerSample = p.BitsPerSample;
  w.SamplesPerPixel = p.SamplesPerPixel;
  // These four formats keep their colour choice as a combo index, apart from the shared
  // BitsPerSample and SamplesPerPixel, until WriteBack turns it into a pair. For 8 bits and 3
  // samples the items are 4 for BMP, 3 for PCX and 2 for PNG and TGA.
  w.BMPColors = BMPColorItem(p.BitsPerSample, p.SamplesPerPixel);
  w.PCXColors = PCXColorItem(p.BitsPerSample, p.SamplesPerPixel);
  w.PNGColors = ThreeColorItem(p.BitsPerSample, p.SamplesPerPixel);
  w.TGAColors = ThreeColorItem(p.BitsPerSample, p.SamplesPerPixel);
}

namespace {
void SetCompressionItem(QComboBox* Box, int Code) {
  const int i = Box->findData(Code);
  Box->setCurrentIndex(i >= 0 ? i : 0);  // a code the list lacks shows UNCOMPRESSED
}
int CompressionCode(QComboBox* Box) { return Box->currentData().toInt(); }
}  // namespace

void TfIOPreviews::FillPage(Page P) {
  // Setting the spin boxes and sliders fires their change signals. Without the guard,
  // ControlChanged would read a half-filled page back into work_ and lose the values not yet
  // shown.
  ScopedValue filling(filling_, true);
  const TIEPreviewValues& w = work_;
  // Each format other than ie1g counts as 24 bits a pixel. The sizes are held in 64 bits, so the
  // product below doesn't overflow int for a large image.
  const int64_t b = source_->IEBitmap()->PixelFormat() == ie1g ? 1 : 24;
  const int64_t width = source_->IEBitmap()->Width(), height = source_->IEBitmap()->Height();
  // Rows are padded to whole 32-bit words. At 24 bits, a width of 101 gives 2424 bits; (2424 + 31)
  // / 32 = 76 words, or 304 bytes a row, so 50 rows show as 15200 bytes.
  origValue_[size_t(P)]->setText(Bytes(height * ((b * width + 31) / 32 * 4)));
  compValue_[size_t(P)]->setText(QStringLiteral("---"));
  switch (P) {
    case pgJPEG:
    case pgJPEGSimple: {
      QLineEdit* edit = P == pgJPEG ? edtJPEGQuality : edtJPEGSQuality;
      QSlider* bar = P == pgJPEG ? trkJPEGQuality : trkJPEGSQuality;
      edit->setText(QString::number(w.JPEGQuality));
      bar->setValue(std::clamp(w.JPEGQuality, 0, 100));
      if (P == pgJPEG) {
        SetCombo(cbxJPEGDCTMethod, w.JPEGDCTMethod);
        spnJPEGSmoothing->setValue(w.JPEGSmoothing);
        SetCombo(cbxJPEGPhotometric, w.JPEGColorSpace);
        chkJPEGOptimalHuffman->setChecked(w.JPEGOptimalHuffman);
        chkJPEGProgressive->setChecked(w.JPEGProgressive);
      }
      break;
    }
    case pgTIFF:
      SetCompressionItem(cbxTIFFCompression, w.TIFFCompression);
      spnTIFFImageIndex->setValue(w.TIFFImageIndex);
      SetCombo(cbxTIFFPhotometric, w.TIFFPhotometric);
      SetCombo(cbxTIFFColors, TIFFColorItem(w.BitsPerSample, w.SamplesPerPixel, w.TIFFPhotometric));
      edtTIFFXPos->setText(QString::number(w.TIFFXPosition));
      edtTIFFYPos->setText(QString::number(w.TIFFYPosition));
      edtTIFFName->setText(QString::fromStdString(w.TIFFDocumentName));
      edtTIFFDescription->setText(QString::fromStdString(w.TIFFImageDescription));
      edtTIFFPageName->setText(QString::fromStdString(w.TIFFPageName));
      edtTIFFPageNumber->setText(QString::number(w.TIFFPageNumber));
      edtTIFFPageCount->setText(QString::number(w.TIFFPageCount));
      break;
    case pgTIFFSimple:
      SetCompressionItem(cbxTIFFSCompression, w.TIFFCompression);
      SetCombo(cbxTIFFSColors, TIFFColorItem(w.BitsPerSample, w.SamplesPerPixel, w.TIFFPhotometric));
      break;
    case pgGIF:
      spnGIFImageIndex->setValue(w.GIFImageIndex);
      // Item i stands for i + 1 bits: 8 bits selects item 7, which is 256. A depth left by another
      // format, say 16, is clamped to that same item.
      SetCombo(cbxGIFColors, w.BitsPerSample - 1);
      chkGIFTransparent->setChecked(w.GIFHasTransparentColor);
      pnlGIFTransparent->SetColour(w.GIFTransparentColor);
      chkGIFInterlaced->setChecked(w.GIFInterlaced);
      pnlGIFBackground->SetColour(w.GIFBackground);
      edtGIFLeft->setText(QString::number(w.GIFLeft));
      edtGIFTop->setText(QString::number(w.GIFTop));
      edtGIFDelay->setText(QString::number(w.GIFDelay));
      break;
    case pgGIFSimple:
      SetCombo(cbxGIFSColors, w.BitsPerSample - 1);
      break;
    case pgBMP:
      SetCombo(cbxBMPCompression, w.BMPCompression);
      SetCombo(cbxBMPColors, w.BMPColors);
      break;
    case pgPCX:
      SetCombo(cbxPCXCompression, w.PCXCompression ? 1 : 0);
      SetCombo(cbxPCXColors, w.PCXColors);
      break;
    case pgPNG:
      SetCombo(cbxPNGColors, w.PNGColors);
      pnlPNGBackground->SetColour(w.PNGBackground);
      SetCombo(cbxPNGFilter, w.PNGFilter);
      SetCombo(cbxPNGCompression, w.PNGCompression);
      chkPNGInterlaced->setChecked(w.PNGInterlaced);
      break;
    case pgTGA:
      SetCombo(cbxTGAColors, w.TGAColors);
      pnlTGABackground->SetColour(w.TGAKeyColor);
      chkTGACompression->setChecked(w.TGACompressed);
      edtTGAName->setText(QString::fromStdString(w.TGAJobName));
      edtTGADescription->setText(QString::fromStdString(w.TGAImageID));
      break;
    case pgJ2000: {
      // The rate from 0 to 1 is shown in thousandths, so 0.075 appears as 75. Rounding is needed
      // because a binary fraction times 1000 may fall just below the whole number, which a plain
      // cast would cut to 74.
      const int position = int(std::lround(w.J2000Rate * 1000));
      edtJ2000Rate->setText(QString::number(position));
      trkJ2000Rate->setValue(std::clamp(position, 0, 1000));
      SetCombo(cbxJ2000Photometric, w.J2000ColorSpace);
      break;
    }
  }
}

// Reads the controls of one page into work_. The colours of the panels aren't read here:
// PickPaletteColour and PickColour have already written them to work_ through their Target.
void TfIOPreviews::ReadPage(Page P) {
  TIEPreviewValues& w = work_;
  switch (P) {
    case pgJPEG:
      w.JPEGQuality = IENumberEditValue(edtJPEGQuality->text(), 50, 0, 100);
      w.JPEGDCTMethod = uint8_t(cbxJPEGDCTMethod->currentIndex());
      w.JPEGSmoothing = spnJPEGSmoothing->value();
      w.JPEGColorSpace = uint8_t(cbxJPEGPhotometric->currentIndex());
      w.JPEGOptimalHuffman = chkJPEGOptimalHuffman->isChecked();
      w.JPEGProgressive = chkJPEGProgressive->isChecked();
      break;
    case pgJPEGSimple:
      // The simplified page offers the quality alone. The other JPEG values in work_ stay as
      // LoadWorking took them from params_, so WriteBack returns them unchanged.
      w.JPEGQuality = IENumberEditValue(edtJPEGSQuality->text(), 50, 0, 100);
      break;
    case pgTIFF: {
      w.TIFFCompression = uint8_t(CompressionCode(cbxTIFFCompression));
      w.TIFFImageIndex = spnTIFFImageIndex->value();
      w.TIFFPhotometric = uint8_t(cbxTIFFPhotometric->currentIndex());
      const Layout l = kTIFFColors[std::clamp(cbxTIFFColors->currentIndex(), 0, 4)];
      w.BitsPerSample = l.bits;
      w.SamplesPerPixel = l.samples;
      // CMYK needs four samples, but the colour combo has no item for that: its item is 16M, which
      // the table turns into {8, 3}. The pair is therefore replaced here.
      if (w.TIFFPhotometric == tpCMYK) {
        w.BitsPerSample = 8;
        w.SamplesPerPixel = 4;
      }
      w.TIFFXPosition = IENumberEditValue(edtTIFFXPos->text(), 0, 0, INT_MAX);
      w.TIFFYPosition = IENumberEditValue(edtTIFFYPos->text(), 0, 0, INT_MAX);
      w.TIFFDocumentName = edtTIFFName->text().toStdString();
      w.TIFFImageDescription = edtTIFFDescription->text().toStdString();
      w.TIFFPageName = edtTIFFPageName->text().toStdString();
      // The limit of 65535 fits the TIFF PageNumber tag, which holds the number and the count as
      // two 16-bit values.
      w.TIFFPageNumber = IENumberEditValue(edtTIFFPageNumber->text(), 0, 0, 65535);
      w.TIFFPageCount = IENumberEditValue(edtTIFFPageCount->text(), 0, 0, 65535);
      break;
    }
    case pgTIFFSimple: {
      w.TIFFCompression = uint8_t(CompressionCode(cbxTIFFSCompression));
      const Layout l = kTIFFColors[std::clamp(cbxTIFFSColors->currentIndex(), 0, 4)];
      w.BitsPerSample = l.bits;
      w.SamplesPerPixel = l.samples;
      break;
    }
    case pgGIF:
      w.GIFImageIndex = spnGIFImageIndex->value();
      w.BitsPerSample = cbxGIFColors->currentIndex() + 1;
      w.SamplesPerPixel = 1;
      w.GIFHasTransparentColor = chkGIFTransparent->isChecked();
      w.GIFInterlaced = chkGIFInterlaced->isChecked();
      w.GIFLeft = IENumberEditValue(edtGIFLeft->text(), 0, 0, 65535);
      w.GIFTop = IENumberEditValue(edtGIFTop->text(), 0, 0, 65535);
      w.GIFDelay = IENumberEditValue(edtGIFDelay->text(), 0, 0, 65535);
      break;
    case pgGIFSimple:
      w.BitsPerSample = cbxGIFSColors->currentIndex() + 1;
      w.SamplesPerPixel = 1;
      break;
    case pgBMP:
      w.BMPCompression = uint8_t(cbxBMPCompression->currentIndex());
      w.BMPColors = cbxBMPColors->currentIndex();
      break;
    case pgPCX:
      w.PCXCompression = cbxPCXCompression->currentIndex() == 1;
      w.PCXColors = cbxPCXColors->currentIndex();
      break;
    case pgPNG:
      w.PNGColors = cbxPNGColors->currentIndex();
      w.PNGFilter = uint8_t(cbxPNGFilter->currentIndex());
      w.PNGCompression = cbxPNGCompression->currentIndex();
      w.PNGInterlaced = chkPNGInterlaced->isChecked();
      break;
    case pgTGA:
      w.TGAColors = cbxTGAColors->currentIndex();
      w.TGACompressed = chkTGACompression->isChecked();
      w.TGAJobName = edtTGAName->text().toStdString();
      w.TGAImageID = edtTGADescription->text().toStdString();
      break;
    case pgJ2000:
      w.J2000Rate = IENumberEditValue(edtJ2000Rate->text(), 1000, 0, 1000) / 1000.0;
      w.J2000ColorSpace = uint8_t(cbxJ2000Photometric->currentIndex());
      break;
  }
}

// The full TIFF page keeps photometric and colours in step.
void TfIOPreviews::TIFFPhotometricChanged() {
  {
    ScopedValue filling(filling_, true);
    const int item = cbxTIFFColors->currentIndex();
    int next = item;
    // Moves the colours to an item that suits the new photometric. From 16, RGB leads to 16M,
    // RGBPALETTE keeps 16, TRANSPMASK leads to B/W and the two grey kinds lead to 256. The grey
    // kinds leave B/W, 256 and 65536 as they are.
    switch (cbxTIFFPhotometric->currentIndex()) {
      case tpRGB:
      case tpCMYK:
      case tpYCbCr:
      case tpCIELab:
        next = tc16M;
        break;
      case tpPalette:
        next = item == tc16 ? tc16 : tc256;
        break;
      case tpMask:
        next = tcBW;
        break;
      default:
        next = item == tc16M || item == tc16 ? tc256 : item;
        break;
    }
    // setCurrentIndex doesn't emit activated, so this doesn't start TIFFColorsChanged, which would
    // in turn adjust the photometric just chosen.
    cbxTIFFColors->setCurrentIndex(next);
  }
  ControlChanged(true);
}

void TfIOPreviews::TIFFColorsChanged() {
  {
    ScopedValue filling(filling_, true);
    const int photometric = cbxTIFFPhotometric->currentIndex();
    const bool grey = photometric == tpWhiteIsZero || photometric == tpBlackIsZero;
    int next = photometric;
    // The other direction: the photometric gives way to the colours. Starting from RGB, 65536
    // leads to BLACKISZERO, and 16 or 256 to RGBPALETTE. Choosing 16M turns grey, palette and mask
    // into RGB but keeps CMYK, YCBCR and CIELAB.
    switch (cbxTIFFColors->currentIndex()) {
      case tcBW:
      case tc65536:
        next = grey ? photometric : tpBlackIsZero;
        break;
      case tc16:
        next = tpPalette;
        break;
      case tc256:
        next = grey || photometric == tpPalette ? photometric : tpPalette;
        break;
      default:
        next = grey || photometric == tpPalette || photometric == tpMask ? tpRGB : photometric;
        break;
    }
    cbxTIFFPhotometric->setCurrentIndex(next);
  }
  ControlChanged(true);
}

// The simplified TIFF page: compressions that allow only some colours.
void TfIOPreviews::TIFFSCompressionChanged() {
  const int code = CompressionCode(cbxTIFFSCompression);
  {
    ScopedValue filling(filling_, true);
    // This page has no photometric control and ReadPage leaves that field alone, so work_ is
    // written directly here. The CCITT codes force B/W and JPEG forces 16M; other compressions
    // leave the colours as they are.
    if (IsCCITT(code)) {
      cbxTIFFSColors->setCurrentIndex(tcBW);
      work_.TIFFPhotometric = tpBlackIsZero;
    } else if (code == tcJPEG) {
      cbxTIFFSColors->setCurrentIndex(tc16M);
      work_.TIFFPhotometric = tpYCbCr;
    }
  }
  ControlChanged(true);
}

void TfIOPreviews::TIFFSColorsChanged() {
  const int item = cbxTIFFSColors->currentIndex();
  const Layout l = kTIFFColors[std::clamp(item, 0, 4)];
  {
    ScopedValue filling(filling_, true);
    const int code = CompressionCode(cbxTIFFSCompression);
    // The colours win over the compression. Choosing 256 under G4FAX, or 65536 under JPEG, sets
    // the compression back to UNCOMPRESSED instead of refusing the choice.
    if ((IsCCITT(code) && item != tcBW) || (code == tcJPEG && !(l.bits == 8 && l.samples == 3))) {
      SetCompressionItem(cbxTIFFSCompression, tcNone);
    }
    // Keep the photometric fit for the samples chosen.
    uint8_t& ph = work_.TIFFPhotometric;
    // Here ph > tpBlackIsZero means "not grey". A YCBCR left over from JPEG becomes RGBPALETTE
    // when 256 is chosen and BLACKISZERO for B/W. On a return to 16M, grey, palette and mask
    // become RGB, while CMYK, YCBCR and CIELAB stay.
    if (item == tc65536)
      ph = tpBlackIsZero;
    else if (item == tcBW && ph > tpBlackIsZero)
      ph = tpBlackIsZero;
    else if ((item == tc16 || item == tc256) && ph > tpBlackIsZero && ph != tpPalette)
      ph = tpPalette;
    else if (item == tc16M && (ph <= tpBlackIsZero || ph == tpPalette || ph == tpMask))
      ph = tpRGB;
  }
  ControlChanged(true);
}

// Starts the opened page afresh from params_. Edits on the page left behind that weren't applied
// are dropped with the old contents of work_.
void TfIOPreviews::PageChanged() {
  LoadWorking();
  FillPage(ActivePage());
  if (chkLockPreview->isChecked()) DoPreview();
  btnApply->setEnabled(false);
}

// Reads the whole active page and not just the control that fired, so work_ fits the screen after
// a single call. Handlers that adjust a second control must do so before calling this.
void TfIOPreviews::ControlChanged(bool AffectsEncoding) {
  if (filling_) return;
  ReadPage(ActivePage());
  // The page has to be read first, because ComputePreview takes its settings from work_ and not
  // from the controls. During a running preview, DoPreview just notes the request.
  if (AffectsEncoding && chkLockPreview->isChecked()) DoPreview();
  btnApply->setEnabled(true);
}

void TfIOPreviews::LockClicked() {
  const bool locked = chkLockPreview->isChecked();
  // With the lock on, each change that affects the encoding renews the preview, so the button
  // isn't needed. Locking also computes one at once, which brings the result up to date with edits
  // made before.
  btnPreview->setEnabled(!locked);
  if (locked) DoPreview();
}

void TfIOPreviews::ApplyClicked() {
  WriteBack();
  btnApply->setEnabled(false);
}

// Stores the settings of the active page's format and sets FileType to it, which is how the caller
// learns the chosen format. Fields that belong to other formats keep their values in params_.
void TfIOPreviews::WriteBack() {
  TIOParamsVals& p = params_;
  const TIEPreviewValues& w = work_;
  switch (ActivePage()) {
    case pgJPEG:
    case pgJPEGSimple:
      p.JPEGQuality = w.JPEGQuality;
      p.JPEGColorSpace = w.JPEGColorSpace;
      p.JPEGDCTMethod = w.JPEGDCTMethod;
      p.JPEGOptimalHuffman = w.JPEGOptimalHuffman;
      p.JPEGSmoothing = w.JPEGSmoothing;
      p.JPEGProgressive = w.JPEGProgressive;
      p.FileType = ioJPEG;
      break;
    case pgTIFF:
    case pgTIFFSimple:
      p.TIFFCompression = w.TIFFCompression;
      p.TIFFImageIndex = w.TIFFImageIndex;
      p.TIFFPhotometric = w.TIFFPhotometric;
      p.TIFFXPosition = w.TIFFXPosition;
      p.TIFFYPosition = w.TIFFYPosition;
      p.TIFFDocumentName = w.TIFFDocumentName;
      p.TIFFImageDescription = w.TIFFImageDescription;
      p.TIFFPageName = w.TIFFPageName;
      p.TIFFPageNumber = w.TIFFPageNumber;
      p.TIFFPageCount = w.TIFFPageCount;
      p.TIFFLZWDecompress = w.TIFFLZWDecompress;
      p.TIFFLZWCompress = w.TIFFLZWCompress;
      p.BitsPerSample = w.BitsPerSample;
      p.SamplesPerPixel = w.SamplesPerPixel;
      p.FileType = ioTIFF;
      break;
    case pgGIF:
    case pgGIFSimple:
      p.GIFImageIndex = w.GIFImageIndex;
      p.GIFLeft = w.GIFLeft;
      p.GIFTop = w.GIFTop;
      p.GIFDelay = w.GIFDelay;
      p.GIFHasTransparentColor = w.GIFHasTransparentColor;
      p.GIFTransparentColor = w.GIFTransparentColor;
      p.GIFInterlaced = w.GIFInterlaced;
      p.GIFBackground = w.GIFBackground;
      p.GIFLZWDecompress = w.GIFLZWDecompress;
      p.GIFLZWCompress = w.GIFLZWCompress;
      p.BitsPerSample = w.BitsPerSample;
      p.FileType = ioGIF;
      break;
    case pgBMP: {
      // A combo without a selection reports -1. The clamp turns this into item 0 and keeps the
      // table access in range; the tables of the other formats are read in the same way.
      const Layout l = kBMPColors[std::clamp(w.BMPColors, 0, 5)];
      p.BMPCompression = w.BMPCompression;
      p.BitsPerSample = l.bits;
      p.SamplesPerPixel = l.samples;
      p.FileType = ioBMP;
      break;
    }
    case pgPCX: {
      const Layout l = kPCXColors[std::clamp(w.PCXColors, 0, 3)];
      p.PCXCompression = w.PCXCompression;
      p.BitsPerSample = l.bits;
      p.SamplesPerPixel = l.samples;
      p.FileType = ioPCX;
      break;
    }
    case pgPNG: {
      const Layout l = kThreeColors[std::clamp(w.PNGColors, 0, 2)];
      p.BitsPerSample = l.bits;
      p.SamplesPerPixel = l.samples;
      p.PNGInterlaced = w.PNGInterlaced;
      p.PNGBackground = w.PNGBackground;
      p.PNGFilter = w.PNGFilter;
      p.PNGCompression = w.PNGCompression;
      p.FileType = ioPNG;
      break;
    }
    case pgTGA: {
      const Layout l = kThreeColors[std::clamp(w.TGAColors, 0, 2)];
      p.BitsPerSample = l.bits;
      p.SamplesPerPixel = l.samples;
      p.TGAKeyColor = w.TGAKeyColor;
      p.TGACompressed = w.TGACompressed;
      p.TGAJobName = w.TGAJobName;
      p.TGAImageID = w.TGAImageID;
      p.FileType = ioTGA;
      break;
    }
    case pgJ2000:
      p.J2000Rate = w.J2000Rate;
      p.BitsPerSample = 8;
      // Colour space 0 is the GrayScale item, stored as one sample; RGB and YCbCr both have three.
      p.SamplesPerPixel = w.J2000ColorSpace == 0 ? 1 : 3;
      p.J2000ColorSpace = w.J2000ColorSpace;
      p.FileType = ioJ2K;
      break;
  }
}

// ---------------------------------------------------------------------------
// Previews

void TfIOPreviews::Progress(int Percent) {
  // Keeps the dialog alive during a long encoding; a control changed meanwhile
  // asks for another preview, which runs after this one. The bar and the
  // events move a few times a second, not at every percent: the bar repaints
  // itself at once on each new value, which cost more than the JPEG coding
  // of a photo when it followed every percent.
  if (eventsLetThrough_.isValid() && eventsLetThrough_.elapsed() < kEventsInterval) return;
  // Encoding and decoding can share the bar. For JPEG the divisor is 2, with a base of 0 while
  // saving and 50 while loading, so 40 percent of the loading shows as 50 + 40 / 2 = 70.
  progressBar->setValue(std::clamp(progressBase_ + Percent / progressDivisor_, 0, 100));
  QCoreApplication::processEvents();
  // The clock restarts after the events are handled, so a slow round of events is still followed
  // by a full interval of encoding.
  eventsLetThrough_.start();
}

void TfIOPreviews::DoPreview() {
  // ComputePreview lets events through by way of Progress, so a control or button can call this
  // while a run is in progress. Such a call only sets the flag; several of them merge into one
  // further run, which uses the values then in work_.
  if (computing_) {
    previewPending_ = true;
    return;
  }
  ScopedValue busy(computing_, true);
  // An invalid clock makes the first Progress call of this preview pass the interval test,
  // whatever time has gone by since the last one.
  eventsLetThrough_.invalidate();
  do {
    // Cleared before the run and not after it, since a request made during ComputePreview would
    // otherwise be lost before the loop tests the flag.
    previewPending_ = false;
    ++previewRuns_;
    ComputePreview();
  } while (previewPending_);
}

void TfIOPreviews::ShowCompressedSize(Page P, int64_t Bytes_) {
  compValue_[size_t(P)]->setText(Bytes(Bytes_));
  if (P == pgJPEG || P == pgJPEGSimple) {
    compValue_[pgJPEG]->setText(Bytes(Bytes_));
    compValue_[pgJPEGSimple]->setText(Bytes(Bytes_));
  }
}

// Encodes the source with the settings in work_ and shows the size and the expected look. JPEG and
// JPEG 2000 are encoded and decoded again, so the result shows their real losses. The other
// formats are encoded for the size alone, and their result is the source reduced to the colours
// chosen.
void TfIOPreviews::ComputePreview() {
  // Read once at the start: events let through during the encoding may change the tab, and the
  // size has to go to the page whose format was encoded.
  const Page page = ActivePage();
  const TIEPreviewValues& w = work_;
  TIOParamsVals& pp = io_->Params();
  io_->SetBWMethod(bwMethod_);
  io_->AttachIEBitmap(source_->IEBitmap());
  const bool threshold = bwMethod_ != 0;
  try {
    if (page == pgJPEG || page == pgJPEGSimple || page == pgJ2000) {
      progressBase_ = 0;
      progressDivisor_ = 2;
      int type = ioJPEG;
      if (page == pgJ2000) {
        pp.J2000Rate = w.J2000Rate;
        pp.J2000ColorSpace = w.J2000ColorSpace;
        pp.BitsPerSample = 8;
        pp.SamplesPerPixel = 3;
        type = ioJ2K;
      } else {
        pp.JPEGQuality = w.JPEGQuality;
        pp.JPEGColorSpace = w.JPEGColorSpace;
        pp.JPEGDCTMethod = w.JPEGDCTMethod;
        pp.JPEGOptimalHuffman = w.JPEGOptimalHuffman;
        pp.JPEGSmoothing = w.JPEGSmoothing;
        pp.JPEGProgressive = w.JPEGProgressive;
      }
      TMemoryStream stream;
      io_->SaveStreamOfType(stream, type);
      ShowCompressedSize(page, stream.Size());
      // The same stream is read back below, so it has to be rewound to the start of the encoded
      // data.
      stream.SetPosition(0);
      // From here io_ works on the result view's bitmap. Without this step the decoded image would
      // be loaded into the source, and later previews would start from an image already degraded.
      io_->AttachIEBitmap(result_->IEBitmap());
      progressBase_ = 50;
      io_->LoadStreamOfType(stream, type);
    } else {
      progressBase_ = 0;
      progressDivisor_ = 1;
      int type = kPages[page].fileType;
      int bits = 8, samples = 3;
      switch (page) {
        case pgTIFF:
        case pgTIFFSimple:
          pp.TIFFLZWDecompress = w.TIFFLZWDecompress;
          pp.TIFFLZWCompress = w.TIFFLZWCompress;
          pp.TIFFCompression = w.TIFFCompression;
          pp.TIFFPhotometric = w.TIFFPhotometric;
          bits = w.BitsPerSample;
          samples = w.SamplesPerPixel;
          break;
        case pgGIF:
        case pgGIFSimple:
          pp.GIFLZWDecompress = w.GIFLZWDecompress;
          pp.GIFLZWCompress = w.GIFLZWCompress;
          pp.GIFInterlaced = w.GIFInterlaced;
          bits = w.BitsPerSample;
          samples = 1;
          break;
        case pgBMP:
          pp.BMPCompression = w.BMPCompression;
          bits = kBMPColors[std::clamp(w.BMPColors, 0, 5)].bits;
          samples = kBMPColors[std::clamp(w.BMPColors, 0, 5)].samples;
          break;
        case pgPCX:
          pp.PCXCompression = w.PCXCompression;
          bits = kPCXColors[std::clamp(w.PCXColors, 0, 3)].bits;
          samples = kPCXColors[std::clamp(w.PCXColors, 0, 3)].samples;
          break;
        case pgPNG:
          pp.PNGInterlaced = w.PNGInterlaced;
          pp.PNGFilter = w.PNGFilter;
          pp.PNGCompression = w.PNGCompression;
          bits = kThreeColors[std::clamp(w.PNGColors, 0, 2)].bits;
          samples = kThreeColors[std::clamp(w.PNGColors, 0, 2)].samples;
          break;
        case pgTGA:
          pp.TGACompressed = w.TGACompressed;
          bits = kThreeColors[std::clamp(w.TGAColors, 0, 2)].bits;
          samples = kThreeColors[std::clamp(w.TGAColors, 0, 2)].samples;
          break;
        default:
          break;
      }
      pp.BitsPerSample = bits;
      pp.SamplesPerPixel = samples;
      // The stream serves for its size alone. Nothing reads the bytes back, because the result
      // below is made from the source's own pixels.
      TNulStream counter;
      io_->SaveStreamOfType(counter, type);
      ShowCompressedSize(page, counter.Size());
      // The result: the source with the colours the encoding keeps.
      result_->IEBitmap()->Assign(*source_->IEBitmap());
      proc_->SetAttachedDorozUv(result_);
      const bool tiff = page == pgTIFF || page == pgTIFFSimple;
      // The number of colours the samples can tell apart: 4 bits by 1 sample gives 16, and 8 by 3
      // gives 16777216. CMYK with 8 by 4 is 32 bits and takes INT64_MAX. The casts to int below
      // are reached with at most 256.
      const int64_t n = bits * samples >= 31 ? INT64_MAX : int64_t(1) << (bits * samples);
      // Grey with 8 bits is converted directly and needs no palette. It has to be tested before
      // the next branch, whose condition also covers these TIFF settings and would build a palette
      // of 256 colours.
      if (tiff && w.TIFFPhotometric <= tpBlackIsZero && bits == 8 && samples == 1) {
        proc_->ConvertToGray();
        pp.FreePalette();
      } else if ((tiff && w.TIFFPhotometric <= tpMask) || page == pgGIF || page == pgGIFSimple || page == pgPNG ||
                 page == pgTGA) {
        // With more than 256 colours there is nothing to reduce and the copied source stands as
        // the result. The palette of an earlier run no longer applies, so it is freed.
        if (n > 256) {
          pp.FreePalette();
        } else {
          std::vector<TRGB> palette;
          proc_->ConvertToPalette(int(n), palette, threshold);
          // The palette stays in io_'s parameters after the run: PickPaletteColour offers its
          // entries, and PickColour tests it to choose between the palette picker and the general
          // colour dialog.
          pp.Palette = palette;
          pp.PaletteCount = int(palette.size());
        }
      } else if ((page == pgBMP || page == pgPCX) && n <= 256) {
        // The BMP and PCX pages have no colour panels, so the result is reduced without keeping a
        // palette for the pickers.
        proc_->ConvertTo(int(n), threshold);
      }
      proc_->SetAttachedDorozUv(nullptr);
    }
  } catch (const std::exception&) {
    // A trial encoding that fails shows no size; the dialog reports nothing.
    compValue_[size_t(page)]->setText(QStringLiteral("---"));
  }
  // Also reached after a failed encoding, so io_ doesn't stay attached to the bitmap of either
  // view, and the bar returns to 0 in both cases.
  io_->AttachIEBitmap(nullptr);
  progressBar->setValue(0);
  result_->Update();
  FollowSourceView();
}

void TfIOPreviews::FollowSourceView() {
  result_->SetZoom(source_->Zoom());
  if (result_->ScrollX() != source_->ScrollX() || result_->ScrollY() != source_->ScrollY()) {
    result_->ScrollTo(source_->ScrollX(), source_->ScrollY());
  }
}

// ---------------------------------------------------------------------------
// Colour panels

void TfIOPreviews::PickPaletteColour(TIEColorPanel* Panel, TRGB& Target, int Count, bool ComputeFirst) {
  // Without a locked preview there may have been no trial encoding yet, and so no palette to
  // choose from. One run is made to get it, whatever the state of the lock.
  if (ComputeFirst && io_->Params().Palette.empty()) DoPreview();
  TDorozUvPaletteDialog picker(this);
  picker.CancelButton()->setText(pickerCancelCaption_);
  const std::vector<TRGB> palette = io_->Params().Palette;
  picker.UsePalette(palette, Count);
  if (!picker.Execute()) return;
  Target = IEColorToRGB(picker.ChosenColor());
  Panel->SetColour(Target);
  // False because these colours aren't among the settings ComputePreview passes on, so a new trial
  // would give the same result. The call is still needed to enable Apply.
  ControlChanged(false);
}

void TfIOPreviews::PickColour(TIEColorPanel* Panel, TRGB& Target) {
  const TIOParamsVals& pp = io_->Params();
  if (!pp.Palette.empty()) {
    // Taken from the last trial encoding, to which the palette belongs: 8 bits by 1 sample gives
    // 256 entries. The limit of 30 keeps the shift within int.
    const int bits = std::clamp(pp.BitsPerSample * pp.SamplesPerPixel, 0, 30);
    PickPaletteColour(Panel, Target, 1 << bits, false);
    return;
  }
  colorDialog_->setCurrentColor(QColor(Target.r, Target.g, Target.b));
  if (colorDialog_->exec() != QDialog::Accepted) return;
  const QColor c = colorDialog_->currentColor();
  // TRGB is filled blue first, the reverse of the red, green, blue order that QColor takes above.
  // Swapping them would exchange red and blue in the stored colour.
  Target = TRGB{uint8_t(c.blue()), uint8_t(c.green()), uint8_t(c.red())};
  Panel->SetColour(Target);
  ControlChanged(false);
}

// ---------------------------------------------------------------------------

void IERegisterPreviewsDialog() {
  // Gives the I/O class a way to create this dialog while seeing just the TIEPreviewsDialog
  // interface. It has to run before the first dialog is requested through the factory; running it
  // again sets an equal factory.
  TDorozUvIO::PreviewsDialogFactory = [](TDorozUvIO& Owner,
                                         const TIEPreviewsSetup& Setup) -> std::unique_ptr<TIEPreviewsDialog> {
    return std::make_unique<TfIOPreviews>(Owner, Setup);
  };
}
