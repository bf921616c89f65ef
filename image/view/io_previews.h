#pragma once
// TfIOPreviews: the "Parameters Preview" dialog of the I/O component. The
// user chooses the save parameters of one picture for JPEG, TIFF, GIF, BMP,
// PCX, PNG, TGA or JPEG 2000, sees the picture as it is (source) and as the
// chosen encoding gives it back (result) with the original and encoded
// sizes, and confirms. Trial encodings run through a private I/O component,
// colour reductions through a private processing component.
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QMouseEvent>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/core/ie_types.h"
#include "image/io/dorozuv_io.h"

class QCheckBox;
class QColorDialog;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class TDorozUvProc;
class TDorozUvView;

// A colour panel: a framed patch showing a colour; a click asks for another.
class TIEColorPanel : public QFrame {
 public:
  explicit TIEColorPanel(QWidget* Parent) : QFrame(Parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAutoFillBackground(true);
    setFixedSize(40, 20);
    setCursor(Qt::PointingHandCursor);
  }
  void SetColour(TRGB C) {
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(C.r, C.g, C.b));
    setPalette(p);
  }
  TRGB Colour() const {
    const QColor c = palette().color(QPalette::Window);
    return TRGB{uint8_t(c.blue()), uint8_t(c.green()), uint8_t(c.red())};
  }
  std::function<void()> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* Event) override {
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && OnClick) OnClick();
  }
};

// The value of a number edit: Default for text that is not a whole number,
// otherwise the number held within Min..Max.
int IENumberEditValue(const QString& Text, int Default, int Min, int Max);

// The dialog's own copy of the parameters it edits.
struct TIEPreviewValues {
  int JPEGQuality = 0;
  uint8_t JPEGColorSpace = 0;
  uint8_t JPEGDCTMethod = 0;
  bool JPEGOptimalHuffman = false;
  int JPEGSmoothing = 0;
  bool JPEGProgressive = false;
  double J2000Rate = 0;
  uint8_t J2000ColorSpace = 0;
  uint8_t TIFFCompression = 0;
  int TIFFImageIndex = 0;
  uint8_t TIFFPhotometric = 0;
  int TIFFXPosition = 0;
  int TIFFYPosition = 0;
  std::string TIFFDocumentName, TIFFImageDescription, TIFFPageName;
  int TIFFPageNumber = 0;
  int TIFFPageCount = 0;
  TTIFFLZWDecompFunc TIFFLZWDecompress = nullptr;
  TTIFFLZWCompFunc TIFFLZWCompress = nullptr;
  int GIFImageIndex = 0;
  int GIFLeft = 0;
  int GIFTop = 0;
  int GIFDelay = 0;
  bool GIFHasTransparentColor = false;
  TRGB GIFTransparentColor{};
  bool GIFInterlaced = false;
  TRGB GIFBackground{};
  TGIFLZWDecompFunc GIFLZWDecompress = nullptr;
  TGIFLZWCompFunc GIFLZWCompress = nullptr;
  uint8_t BMPCompression = 0;
  bool PCXCompression = false;
  bool PNGInterlaced = false;
  TRGB PNGBackground{};
  uint8_t PNGFilter = 0;
  int PNGCompression = 0;
  bool TGACompressed = false;
  TRGB TGAKeyColor{};
  std::string TGAJobName, TGAImageID;
  // Sample layout of the TIFF and GIF pages.
  int BitsPerSample = 8;
  int SamplesPerPixel = 3;
  // Item of the Colors lists of BMP, PCX, PNG and TGA.
  int BMPColors = 0, PCXColors = 0, PNGColors = 0, TGAColors = 0;
};

class TfIOPreviews : public QDialog, public TIEPreviewsDialog {
  Q_OBJECT

 public:
  // Tabs of the page control: the full pages, then the simplified ones that
  // stand in for JPEG, TIFF and GIF in the simplified layout.
  enum Page { pgJPEG, pgTIFF, pgGIF, pgBMP, pgPCX, pgPNG, pgTGA, pgJ2000, pgJPEGSimple, pgTIFFSimple, pgGIFSimple };
  static constexpr int kPageCount = pgGIFSimple + 1;

  TfIOPreviews(TDorozUvIO& Owner, const TIEPreviewsSetup& Setup);
  ~TfIOPreviews() override;

  // TIEPreviewsDialog
  bool AcceptPageSet(int PageSet) override;
  QWidget* Form() override { return this; }
  bool Execute() override;

  // Prepares the pages of the page set and the active page; runs once, from
  // the event loop after the dialog is first shown (later calls do nothing).
  void Activate();
  int PageSet() const { return pageSet_; }
  bool Simplified() const { return simplified_; }
  Page ActivePage() const;
  void SetActivePage(Page P);
  bool PageShown(Page P) const;
  QWidget* PageWidget(Page P) const { return pages_[size_t(P)]; }
  QTabWidget* PageControl() const { return pageControl_; }
  const TIEPreviewValues& Working() const { return work_; }
  TIOParamsVals& PrivateParams();
  TDorozUvView* SourceView() const { return source_; }
  TDorozUvView* ResultView() const { return result_; }
  // Preview computations run so far.
  int PreviewRuns() const { return previewRuns_; }
  // Computes the preview of the active page into the result view. A call
  // while one runs (from its progress) is kept and run after it.
  void DoPreview();
  // Original and compressed size labels of a page.
  QLabel* OriginalSizeValue(Page P) const { return origValue_[size_t(P)]; }
  QLabel* CompressedSizeValue(Page P) const { return compValue_[size_t(P)]; }

  // --- controls (by page)
  QPushButton *btnOK = nullptr, *btnCancel = nullptr, *btnPreview = nullptr, *btnApply = nullptr;
  QCheckBox* chkLockPreview = nullptr;
  QLabel *lblSource = nullptr, *lblResult = nullptr;
  QProgressBar* progressBar = nullptr;
  // JPEG
  QLineEdit* edtJPEGQuality = nullptr;
  QSlider* trkJPEGQuality = nullptr;
  QComboBox* cbxJPEGDCTMethod = nullptr;
  QSpinBox* spnJPEGSmoothing = nullptr;
  QComboBox* cbxJPEGPhotometric = nullptr;
  QCheckBox *chkJPEGOptimalHuffman = nullptr, *chkJPEGProgressive = nullptr;
  QLineEdit* edtJPEGSQuality = nullptr;
  QSlider* trkJPEGSQuality = nullptr;
  // TIFF
  QComboBox *cbxTIFFCompression = nullptr, *cbxTIFFPhotometric = nullptr, *cbxTIFFColors = nullptr;
  QSpinBox* spnTIFFImageIndex = nullptr;
  QGroupBox* grpTIFFDocument = nullptr;
  QLineEdit *edtTIFFXPos = nullptr, *edtTIFFYPos = nullptr, *edtTIFFName = nullptr, *edtTIFFDescription = nullptr,
            *edtTIFFPageName = nullptr, *edtTIFFPageNumber = nullptr, *edtTIFFPageCount = nullptr;
  QComboBox *cbxTIFFSCompression = nullptr, *cbxTIFFSColors = nullptr;
  // GIF
  QSpinBox* spnGIFImageIndex = nullptr;
  QComboBox *cbxGIFColors = nullptr, *cbxGIFSColors = nullptr;
  QCheckBox *chkGIFTransparent = nullptr, *chkGIFInterlaced = nullptr;
  TIEColorPanel *pnlGIFTransparent = nullptr, *pnlGIFBackground = nullptr;
  QGroupBox* grpGIFAdvanced = nullptr;
  QLineEdit *edtGIFLeft = nullptr, *edtGIFTop = nullptr, *edtGIFDelay = nullptr;
  // BMP, PCX
  QComboBox *cbxBMPCompression = nullptr, *cbxBMPColors = nullptr;
  QComboBox *cbxPCXCompression = nullptr, *cbxPCXColors = nullptr;
  // PNG
  QComboBox *cbxPNGColors = nullptr, *cbxPNGFilter = nullptr, *cbxPNGCompression = nullptr;
  TIEColorPanel* pnlPNGBackground = nullptr;
  QGroupBox* grpPNGAdvanced = nullptr;
  QCheckBox* chkPNGInterlaced = nullptr;
  // TGA
  QComboBox* cbxTGAColors = nullptr;
  TIEColorPanel* pnlTGABackground = nullptr;
  QCheckBox* chkTGACompression = nullptr;
  QLineEdit *edtTGAName = nullptr, *edtTGADescription = nullptr;
  // JPEG 2000
  QLineEdit* edtJ2000Rate = nullptr;
  QSlider* trkJ2000Rate = nullptr;
  QComboBox* cbxJ2000Photometric = nullptr;

  // The colour dialog of the PNG and TGA panels when there is no palette.
  QColorDialog* ColorDialog() const { return colorDialog_; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  class Builder;
  void BuildForm(const QFont& Font);
  void ApplyCaptions();
  void FillTIFFCompressionLists();
  void LoadWorking();
  void FillPage(Page P);
  void ReadPage(Page P);
  void PageChanged();
  void ControlChanged(bool AffectsEncoding);
  void LockClicked();
  void ApplyClicked();
  void WriteBack();
  void ComputePreview();
  void ShowCompressedSize(Page P, int64_t Bytes);
  void FollowSourceView();
  void PickPaletteColour(TIEColorPanel* Panel, TRGB& Target, int Count, bool ComputeFirst);
  void PickColour(TIEColorPanel* Panel, TRGB& Target);
  void TIFFPhotometricChanged();
  void TIFFColorsChanged();
  void TIFFSCompressionChanged();
  void TIFFSColorsChanged();
  void Progress(int Percent);
  QString Word(int Index) const;

  TDorozUvIO& owner_;
  TIOParamsVals& params_;
  TIEPreviewValues work_;
  std::unique_ptr<TDorozUvIO> io_;
  std::unique_ptr<TDorozUvProc> proc_;
  TDorozUvView* source_ = nullptr;
  TDorozUvView* result_ = nullptr;
  QTabWidget* pageControl_ = nullptr;
  std::array<QWidget*, kPageCount> pages_{};
  std::array<QLabel*, kPageCount> origValue_{};
  std::array<QLabel*, kPageCount> compValue_{};
  QColorDialog* colorDialog_ = nullptr;
  TMsgLanguage language_;
  bool filling_ = false;
  bool defaultLock_ = false;
  bool simplified_ = true;
  uint8_t bwMethod_ = 1;
  int pageSet_ = 0;
  bool activated_ = false;
  QString pickerCancelCaption_ = QStringLiteral("&Cancel");
  int progressBase_ = 0;
  int progressDivisor_ = 1;
  bool computing_ = false;
  bool previewPending_ = false;
  int previewRuns_ = 0;
  QElapsedTimer eventsLetThrough_;
};

// Registers TfIOPreviews as the I/O component's save-parameter dialog.
void IERegisterPreviewsDialog();
