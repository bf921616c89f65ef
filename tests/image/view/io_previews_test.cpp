/*
 * Tests the dialog that edits file-format parameters and shows the picture as it would look and
 * weigh once encoded. Most tests build the dialog directly through Fixture::Open, work its
 * controls the way a user would, and then look at three separate states: the working copy
 * (Working), the parameters used by the last preview (PrivateParams), and the component's own
 * Params, which OK and Apply write. The later tests go through ShowPreviewsDialog instead. That
 * call blocks in a modal loop, so the actions to perform must be queued on timers before the loop
 * starts.
 */
#include "image/view/io_previews.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/core/ie_bitmap.h"
#include "image/io/format_registry.h"
#include "image/view/dorozuv_view.h"
#include "image/view/palette_dialog.h"
#include "image/view/word_table.h"
#include "platform/base/scoped_value.h"
#include "platform/base/stream.h"
#include "view_test_helpers.h"

namespace {

using endo::ScopedValue;
using P = TfIOPreviews;

// An I/O component holding a picture and the dialog made for it.
struct Fixture {
  // Declared before the dialog on purpose: members are destroyed in reverse order, and the dialog
  // is built from a reference to io and pointers to its Params and bitmap.
  TDorozUvIO io;
  std::unique_ptr<TfIOPreviews> dialog;

  explicit Fixture(int Width = 64, int Height = 48) {
    IERegisterPreviewsDialog();
    endo::test::FillPattern(*io.IEBitmap(), Width, Height);
    // Open copies this into the setup, so a test that wants another language sets it after
    // constructing the Fixture and before calling Open.
    io.MsgLanguage = msEnglish;
  }
  // Makes the dialog for PageSet as ShowPreviewsDialog does, and shows it.
  TfIOPreviews& Open(int PageSet, int FileType, bool Simplified = true, bool Lock = false) {
    // Must be set before the dialog exists: it decides which page starts active and, for page set
    // 2, which page is shown at all.
    io.Params().FileType = FileType;
    TIEPreviewsSetup s;
    s.DefaultLockPreview = Lock;
    s.ApplyButton = true;
    s.Params = &io.Params();
    s.Simplified = Simplified;
    s.Language = io.MsgLanguage;
    s.Source = io.IEBitmap();
    // A second Open on the same Fixture destroys the previous dialog, so references returned by
    // earlier calls are dead from here on.
    dialog = std::make_unique<TfIOPreviews>(io, s);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_TRUE(dialog->AcceptPageSet(PageSet));
    dialog->show();
    // Activation selects the starting page, and with the lock on it already runs a preview. Tests
    // that count previews therefore take their base count after Open.
    dialog->Activate();
    return *dialog;
  }
};

// Picks an item as a user would. setCurrentIndex alone does not emit activated, which Qt reserves
// for user action, so it is emitted by hand. findText matches the whole text by default, so "16M"
// does not find "16M (32bit)". A missing item ends only this helper: the failure is recorded and
// the calling test goes on.
void Choose(QComboBox* Box, const char* Text) {
  const int i = Box->findText(QString::fromUtf8(Text));
  ASSERT_GE(i, 0) << Text;
  Box->setCurrentIndex(i);
  emit Box->activated(i);
}

// setText emits textChanged but not textEdited, which Qt sends only for typing, so the signal is
// emitted here to reach handlers that listen for user edits.
void Type(QLineEdit* Edit, const char* Text) {
  Edit->setText(QString::fromUtf8(Text));
  emit Edit->textEdited(Edit->text());
}

// Collects the pages in ascending enum order. Expected lists must use the same order, since the
// vectors are compared element by element.
std::vector<P::Page> ShownPages(const TfIOPreviews& d) {
  std::vector<P::Page> shown;
  for (int i = 0; i < P::kPageCount; ++i) {
    if (d.PageShown(P::Page(i))) shown.push_back(P::Page(i));
  }
  return shown;
}

// The page set is a bit mask: 1 asks for all pages, 2 for the page of the current file type, and
// higher bits name single pages (4 JPEG, 8 TIFF). Simplified swaps the JPEG, TIFF and GIF pages
// for their simple forms and leaves the others alone. When the current type has no page in the
// set, as with BMP and 4 | 8, the first shown page becomes active.
TEST(IOPreviews, PageSetsByFileType) {
  struct Case {
    const char* name;
    int pageSet, fileType;
    bool simplified;
    std::vector<P::Page> shown;
    P::Page active;
  } cases[] = {
      {"current type PNG", 2, ioPNG, true, {P::pgPNG}, P::pgPNG},
      {"current type J2K", 2, ioJP2, false, {P::pgJ2000}, P::pgJ2000},
      {"all, simplified",
       1,
       ioTIFF,
       true,
       {P::pgBMP, P::pgPCX, P::pgPNG, P::pgTGA, P::pgJ2000, P::pgJPEGSimple, P::pgTIFFSimple, P::pgGIFSimple},
       P::pgTIFFSimple},
      {"all, full",
       1,
       ioGIF,
       false,
       {P::pgJPEG, P::pgTIFF, P::pgGIF, P::pgBMP, P::pgPCX, P::pgPNG, P::pgTGA, P::pgJ2000},
       P::pgGIF},
      {"JPEG and TIFF, type BMP", 4 | 8, ioBMP, false, {P::pgJPEG, P::pgTIFF}, P::pgJPEG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    TfIOPreviews& d = f.Open(c.pageSet, c.fileType, c.simplified);
    EXPECT_EQ(ShownPages(d), c.shown);
    EXPECT_EQ(d.ActivePage(), c.active);
  }
}

// Four ways to end up without a page: a type that has none (WMF), an empty set, an unknown type,
// and a bit that selects no page (0x400). The call must then return false before OnIOPreview is
// raised, so a caller's handler is not given a form that will not open.
TEST(IOPreviews, NoPageToShow) {
  struct Case {
    int pageSet, fileType;
  } cases[] = {{2, ioWMF}, {0, ioJPEG}, {2, ioUnknown}, {0x400, ioJPEG}};
  for (const Case& c : cases) {
    Fixture f;
    f.io.Params().FileType = c.fileType;
    bool shown = false;
    f.io.OnIOPreview = [&](void*, QWidget*) { shown = true; };
    EXPECT_FALSE(f.io.ShowPreviewsDialog(c.pageSet)) << c.pageSet << " " << c.fileType;
    EXPECT_FALSE(shown);
  }
}

// The original size is that of the uncompressed rows, each padded to a multiple of 4 bytes. 800
// pixels of 24 bits take 2400 bytes, times 600 rows is 1440000. One 24-bit pixel takes 3 bytes,
// padded to 4. 33 one-bit pixels need 5 bytes, padded to 8, times 2 rows is 16.
TEST(IOPreviews, OriginalSize) {
  struct Case {
    int width, height;
    TIEPixelFormat format;
    const char* expected;
  } cases[] = {
      {800, 600, ie24RGB, "1440000 bytes"},
      {800, 600, ie1g, "60000 bytes"},
      {1, 1, ie24RGB, "4 bytes"},
      {33, 2, ie1g, "16 bytes"},
  };
  for (const Case& c : cases) {
    Fixture f(c.width, c.height);
    f.io.IEBitmap()->ConvertTo(c.format);
    TfIOPreviews& d = f.Open(1, ioBMP);
    EXPECT_EQ(d.OriginalSizeValue(P::pgBMP)->text(), c.expected) << c.width << "x" << c.height;
    // No preview has run yet, as the dialog was opened unlocked, so there is no encoded size to
    // show.
    EXPECT_EQ(d.CompressedSizeValue(P::pgBMP)->text(), "---");
  }
}

// The colour count and the photometric box correct each other, and the one changed last wins. The
// steps build on one another: RGB cannot stay at 256 colours and moves to 16M, B/W forces a grey
// photometric, and 16 colours forces a palette with one sample of 4 bits (2^4 = 16). CMYK brings
// four samples of 8 bits.
TEST(IOPreviews, TIFFPhotometricAndColours) {
  Fixture f;
  TfIOPreviews& d = f.Open(8, ioTIFF, false);
  Choose(d.cbxTIFFColors, "256");
  Choose(d.cbxTIFFPhotometric, "RGB");
  EXPECT_EQ(d.cbxTIFFColors->currentText(), "16M");
  Choose(d.cbxTIFFColors, "B/W");
  EXPECT_EQ(d.cbxTIFFPhotometric->currentText(), "BLACKISZERO/Gray");
  EXPECT_EQ(d.Working().BitsPerSample, 1);
  Choose(d.cbxTIFFColors, "16");
  EXPECT_EQ(d.cbxTIFFPhotometric->currentText(), "RGBPALETTE");
  EXPECT_EQ(d.Working().BitsPerSample, 4);
  EXPECT_EQ(d.Working().SamplesPerPixel, 1);
  Choose(d.cbxTIFFPhotometric, "CMYK");
  EXPECT_EQ(d.Working().SamplesPerPixel, 4);
  EXPECT_EQ(d.Working().BitsPerSample, 8);
}

// Same mutual correction on the simple page, between compression and colours. G4FAX pulls the
// colours down to 2, and choosing 256 afterwards drops the compression to UNCOMPRESSED because the
// fax coding cannot hold it. JPEG pulls the colours up to 16777216, and 65536 colours drops it
// again.
TEST(IOPreviews, SimplifiedTIFFCompressionAndColours) {
  Fixture f;
  TfIOPreviews& d = f.Open(8, ioTIFF);
  ASSERT_EQ(d.ActivePage(), P::pgTIFFSimple);
  Choose(d.cbxTIFFSCompression, "G4FAX");
  EXPECT_EQ(d.cbxTIFFSColors->currentText(), "2");
  EXPECT_EQ(d.Working().TIFFCompression, 4);
  EXPECT_EQ(d.Working().TIFFPhotometric, 1);
  Choose(d.cbxTIFFSColors, "256");
  EXPECT_EQ(d.cbxTIFFSCompression->currentText(), "UNCOMPRESSED");
  EXPECT_EQ(d.Working().TIFFCompression, 0);
  Choose(d.cbxTIFFSCompression, "JPEG");
  EXPECT_EQ(d.cbxTIFFSColors->currentText(), "16777216");
  EXPECT_EQ(d.Working().TIFFPhotometric, 6);
  Choose(d.cbxTIFFSColors, "65536");
  EXPECT_EQ(d.cbxTIFFSCompression->currentText(), "UNCOMPRESSED");
  EXPECT_EQ(d.Working().TIFFPhotometric, 1);
  EXPECT_EQ(d.Working().BitsPerSample, 16);
}

TEST(IOPreviews, TIFFCompressionItems) {
  Fixture f;
  {
    TfIOPreviews& d = f.Open(8, ioTIFF);
    EXPECT_GE(d.cbxTIFFSCompression->findText("LZW"), 0);
  }
  // The LZW entry is offered only while this global hook is set. It has to be cleared before the
  // next Open, since that dialog is the one expected to lack the entry.
  ScopedValue noLZW(IEGlobalTIFFLZWCompress, nullptr);
  // The stored value 5 belongs to LZW, which the list no longer offers, so the box falls back to
  // UNCOMPRESSED instead of showing nothing.
  f.io.Params().TIFFCompression = 5;
  TfIOPreviews& d = f.Open(8, ioTIFF);
  EXPECT_EQ(d.cbxTIFFSCompression->findText("LZW"), -1);
  EXPECT_EQ(d.cbxTIFFSCompression->currentText(), "UNCOMPRESSED");
  // The stored value 8 must still select PACKBITS although the list is now one entry shorter, so
  // values cannot be treated as fixed list positions.
  f.io.Params().TIFFCompression = 8;
  TfIOPreviews& d2 = f.Open(8, ioTIFF);
  EXPECT_EQ(d2.cbxTIFFSCompression->currentText(), "PACKBITS");
}

// With the lock on, every control change encodes the picture at once, and the Preview button is
// disabled because it would have nothing left to do. With the lock off, changes gather in the
// working copy until the button is pressed.
TEST(IOPreviews, LockPreviewReencodesAtOnce) {
  Fixture f;
  TfIOPreviews& d = f.Open(4, ioJPEG, false, /*Lock=*/true);
  EXPECT_TRUE(d.chkLockPreview->isChecked());
  EXPECT_FALSE(d.btnPreview->isEnabled());
  const int runs = d.PreviewRuns();
  EXPECT_GE(runs, 1);  // the page change of the activation
  const QString atStart = d.CompressedSizeValue(P::pgJPEG)->text();
  d.trkJPEGQuality->setValue(5);
  // Exactly one more run: the slider also updates the edit box, and that echo must not start a
  // second preview.
  EXPECT_EQ(d.PreviewRuns(), runs + 1);
  EXPECT_EQ(d.edtJPEGQuality->text(), "5");
  const QString small = d.CompressedSizeValue(P::pgJPEG)->text();
  EXPECT_TRUE(small.endsWith(" bytes"));
  EXPECT_NE(small, atStart);
  EXPECT_FALSE(d.btnPreview->isEnabled());
  // The result view holds the decoded JPEG: same size, other pixels.
  EXPECT_EQ(d.ResultView()->IEBitmap()->Width(), 64);
  EXPECT_EQ(d.ResultView()->IEBitmap()->Height(), 48);
  // Unlocked: changes only update the working copy.
  d.chkLockPreview->click();
  EXPECT_TRUE(d.btnPreview->isEnabled());
  d.trkJPEGQuality->setValue(90);
  EXPECT_EQ(d.PreviewRuns(), runs + 1);
  d.btnPreview->click();
  EXPECT_EQ(d.PreviewRuns(), runs + 2);
}

// The size shown must be the exact length of the stream that a real save produces, not an
// estimate. The simple and the full JPEG page share the result, so both labels are filled even
// though only one page is open.
TEST(IOPreviews, JPEGSizeIsTheSizeOfTheEncodedStream) {
  Fixture f;
  TfIOPreviews& d = f.Open(4, ioJPEG);
  Type(d.edtJPEGSQuality, "30");
  d.btnPreview->click();
  TMemoryStream m;
  // The dialog has not been confirmed, so the component still holds its old quality and needs the
  // same 30 for a comparable save.
  f.io.Params().JPEGQuality = 30;
  f.io.SaveStreamOfType(m, ioJPEG);
  EXPECT_EQ(d.CompressedSizeValue(P::pgJPEGSimple)->text(), QString::number(m.Size()) + " bytes");
  EXPECT_EQ(d.CompressedSizeValue(P::pgJPEG)->text(), QString::number(m.Size()) + " bytes");
}

// Each lossless format must reduce the colours before encoding. The palette left in PrivateParams
// shows the outcome: 256, 16 or 2 entries for the reduced cases, none for 16M.
TEST(IOPreviews, LosslessSizeCountedAndColoursReduced) {
  struct Case {
    P::Page page;
    int fileType;
    const char* colours;
    int paletteCount;  // of the private parameters after the preview; -1 none, -2 not looked at
  } cases[] = {
      {P::pgPNG, ioPNG, "256", 256},         {P::pgPNG, ioPNG, "16M", -1}, {P::pgGIFSimple, ioGIF, "16", 16},
      {P::pgTGA, ioTGA, "B/W", 2},           {P::pgBMP, ioBMP, "16", -2},  {P::pgPCX, ioPCX, "16M", -1},
      {P::pgTIFFSimple, ioTIFF, "256", 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colours);
    Fixture f;
    TfIOPreviews& d = f.Open(1, c.fileType);
    ASSERT_EQ(d.ActivePage(), c.page);
    // The colour boxes are found by their position among the page's combo boxes: the second one on
    // the simple TIFF page, the first on PNG, TGA and simple GIF. The next line corrects the index
    // for BMP and PCX, where it is also the second. Adding or reordering combo boxes on a page
    // shifts these positions.
    QComboBox* colours = d.PageWidget(c.page)->findChildren<QComboBox*>().at(c.page == P::pgTIFFSimple ? 1 : 0);
    if (c.page == P::pgBMP || c.page == P::pgPCX) colours = d.PageWidget(c.page)->findChildren<QComboBox*>().at(1);
    Choose(colours, c.colours);
    d.btnPreview->click();
    const QString size = d.CompressedSizeValue(c.page)->text();
    EXPECT_TRUE(size.endsWith(" bytes")) << size.toStdString();
    EXPECT_GT(size.split(' ').at(0).toLongLong(), 0);
    if (c.paletteCount == -1) {
      EXPECT_TRUE(d.PrivateParams().Palette.empty());
    } else if (c.paletteCount > 0) {
      EXPECT_EQ(int(d.PrivateParams().Palette.size()), c.paletteCount);
    }
    // The source picture never changes.
    EXPECT_EQ(d.SourceView()->IEBitmap()->PixelFormat(), ie24RGB);
  }
}

// No control is touched, so the preview works with the same parameters that the component uses for
// its own save, and the two sizes must agree to the byte.
TEST(IOPreviews, PNGSizeMatchesAMemoryStream) {
  Fixture f;
  TfIOPreviews& d = f.Open(128, ioPNG);
  d.btnPreview->click();
  TMemoryStream m;
  f.io.SaveStreamOfType(m, ioPNG);
  EXPECT_EQ(d.CompressedSizeValue(P::pgPNG)->text(), QString::number(m.Size()) + " bytes");
}

TEST(IOPreviews, OKOnBMPStoresLayoutAndType) {
  Fixture f;
  f.io.Params().BitsPerSample = 1;
  f.io.Params().SamplesPerPixel = 1;
  TfIOPreviews& d = f.Open(32, ioJPEG);
  ASSERT_EQ(d.ActivePage(), P::pgBMP);
  // The box is filled from the stored layout: 1 bit times 1 sample reads as B/W.
  EXPECT_EQ(d.cbxBMPColors->currentText(), "B/W");
  Choose(d.cbxBMPColors, "16M (32bit)");
  Choose(d.cbxBMPCompression, "RLE");
  d.btnOK->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // The 32-bit entry is stored as 8 bits and 3 samples; the fourth byte of each pixel is not
  // counted as a sample.
  EXPECT_EQ(f.io.Params().BitsPerSample, 8);
  EXPECT_EQ(f.io.Params().SamplesPerPixel, 3);
  EXPECT_EQ(f.io.Params().BMPCompression, 1);
  // The type comes from the page that was active on OK, not from the JPEG type the dialog was
  // opened with.
  EXPECT_EQ(f.io.Params().FileType, 5);
}

// Each case edits one page, presses OK and reads the component's Params. This covers the whole
// path from control to working copy to stored value, including the file type that belongs to the
// page.
TEST(IOPreviews, OKWritesTheActivePage) {
  struct Case {
    const char* name;
    int pageSet, fileType;
    std::function<void(TfIOPreviews&)> edit;
    std::function<void(TIOParamsVals&)> check;
  } cases[] = {
      {"J2000 rate 250, grey", 512, ioJ2K,
       [](TfIOPreviews& d) {
         Type(d.edtJ2000Rate, "250");
         Choose(d.cbxJ2000Photometric, "GrayScale");
       },
       [](TIOParamsVals& p) {
         // The box holds thousandths: 250 / 1000 = 0.25.
         EXPECT_DOUBLE_EQ(p.J2000Rate, 0.25);
         EXPECT_EQ(p.SamplesPerPixel, 1);
         EXPECT_EQ(p.BitsPerSample, 8);
         EXPECT_EQ(p.J2000ColorSpace, 0);
         EXPECT_EQ(p.FileType, 14);
       }},
      {"J2000 YCbCr", 512, ioJ2K, [](TfIOPreviews& d) { Choose(d.cbxJ2000Photometric, "YCbCr"); },
       [](TIOParamsVals& p) {
         EXPECT_EQ(p.SamplesPerPixel, 3);
         EXPECT_EQ(p.J2000ColorSpace, 2);
       }},
      {"GIF writes only the bits", 16, ioGIF,
       [](TfIOPreviews& d) {
         Choose(d.cbxGIFColors, "32");
         Type(d.edtGIFDelay, "12");
       },
       [](TIOParamsVals& p) {
         // 32 colours need 5 bits (2^5 = 32). The sample count keeps its value of 3, since the GIF
         // page changes only the bits.
         EXPECT_EQ(p.BitsPerSample, 5);
         EXPECT_EQ(p.SamplesPerPixel, 3);
         EXPECT_EQ(p.GIFDelay, 12);
         EXPECT_EQ(p.FileType, 2);
       }},
      {"TIFF document texts", 8, ioTIFF,
       [](TfIOPreviews& d) {
         Type(d.edtTIFFName, "Gastroscopy");
         Type(d.edtTIFFPageNumber, "3");
         Type(d.edtTIFFPageCount, "abc");
       },
       [](TIOParamsVals& p) {
         EXPECT_EQ(p.TIFFDocumentName, "Gastroscopy");
         EXPECT_EQ(p.TIFFPageNumber, 3);
         // "abc" is not a number, so the page count falls back to 0.
         EXPECT_EQ(p.TIFFPageCount, 0);
         EXPECT_EQ(p.FileType, 1);
       }},
      {"PNG advanced", 128, ioPNG,
       [](TfIOPreviews& d) {
         Choose(d.cbxPNGFilter, "Paeth");
         Choose(d.cbxPNGCompression, "Max");
         d.chkPNGInterlaced->click();
       },
       [](TIOParamsVals& p) {
         EXPECT_EQ(p.PNGFilter, 2);
         EXPECT_EQ(p.PNGCompression, 9);
         EXPECT_TRUE(p.PNGInterlaced);
         EXPECT_EQ(p.FileType, 8);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    TfIOPreviews& d = f.Open(c.pageSet, c.fileType, false);
    c.edit(d);
    d.btnOK->click();
    c.check(f.io.Params());
  }
}

// Text that is not a plain whole number ("abc", empty, "1e3") gives the field's default: 50 for
// quality and 1000 thousandths, so 1.0, for the rate. Numbers outside the range are clamped to it
// instead: -5 becomes 0 and 99999999999 becomes 100 for quality, 1000 for the rate. Surrounding
// blanks are ignored, so " 70 " gives quality 70 and rate 70 / 1000 = 0.07.
TEST(IOPreviews, NumberEditsReadBadTextAsDefaults) {
  struct Case {
    const char* text;
    int quality;  // JPEG quality read
    double rate;  // JPEG 2000 rate read
  } cases[] = {
      {"abc", 50, 1.0}, {"", 50, 1.0}, {"-5", 0, 0.0}, {"99999999999", 100, 1.0}, {" 70 ", 70, 0.07}, {"1e3", 50, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Fixture f;
    TfIOPreviews& d = f.Open(4 | 512, ioJPEG, false);
    Type(d.edtJPEGQuality, c.text);
    EXPECT_EQ(d.Working().JPEGQuality, c.quality);
    // The slider follows the corrected number, not the raw text.
    EXPECT_EQ(d.trkJPEGQuality->value(), c.quality);
    d.SetActivePage(P::pgJ2000);
    Type(d.edtJ2000Rate, c.text);
    EXPECT_DOUBLE_EQ(d.Working().J2000Rate, c.rate);
  }
  // The arguments are text, default, minimum and maximum, so 12 is clamped to the maximum of 10.
  EXPECT_EQ(IENumberEditValue("12", 0, 0, 10), 10);
  EXPECT_EQ(IENumberEditValue("+4", 9, 0, 10), 4);
  // Too many digits even for a 64-bit integer, so this counts as unreadable and yields the default
  // 7, unlike the eleven-digit number above, which is read and then clamped.
  EXPECT_EQ(IENumberEditValue("99999999999999999999999", 7, 0, 10), 7);
}

// The working copy is reloaded from the component on every page change. An edit that was neither
// applied nor confirmed is lost, and the Apply button goes grey again because nothing is pending.
TEST(IOPreviews, PageChangeDropsUnconfirmedEdits) {
  Fixture f;
  TfIOPreviews& d = f.Open(4 | 32, ioJPEG, false);
  Type(d.edtJPEGQuality, "12");
  EXPECT_TRUE(d.btnApply->isEnabled());
  d.SetActivePage(P::pgBMP);
  EXPECT_FALSE(d.btnApply->isEnabled());
  d.SetActivePage(P::pgJPEG);
  // The component's quality was never touched by the typed 12, so the page comes back with 80.
  EXPECT_EQ(d.edtJPEGQuality->text(), "80");
  // Apply keeps them, and the dialog stays open.
  Type(d.edtJPEGQuality, "12");
  d.btnApply->click();
  EXPECT_FALSE(d.btnApply->isEnabled());
  EXPECT_TRUE(d.isVisible());
  // Apply has written the value to the component, which is why the page changes that follow now
  // bring back 12.
  EXPECT_EQ(f.io.Params().JPEGQuality, 12);
  d.SetActivePage(P::pgBMP);
  d.SetActivePage(P::pgJPEG);
  EXPECT_EQ(d.edtJPEGQuality->text(), "12");
}

// Runs Act on the next modal dialog that opens (a preview may run first).
// With a class name, only a modal dialog of that class counts.
void OnNextModal(std::function<void(QWidget*)> Act, const char* ClassName = nullptr) {
  // Call this before the action that opens the dialog: exec blocks the caller, and the timer then
  // fires from inside the modal loop. Act is copied, but whatever it captures by reference must
  // live until the dialog has opened.
  auto* poll = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, tries, Act, ClassName] {
    QWidget* w = QApplication::activeModalWidget();
    if (w != nullptr && ClassName != nullptr && !w->inherits(ClassName)) w = nullptr;
    // Waits for up to 500 ticks of 10 ms, about 5 seconds, and then reports a failure instead of
    // polling for ever.
    if (w == nullptr && ++*tries < 500) return;
    // Stopped before Act runs, because Act may enter an event loop of its own, where another tick
    // would call it a second time. The timer is in the middle of emitting its signal, so it is
    // released through deleteLater rather than deleted directly.
    poll->stop();
    poll->deleteLater();
    if (w == nullptr)
      ADD_FAILURE() << "no modal dialog opened";
    else
      Act(w);
  });
  poll->start(10);
}

TEST(IOPreviews, GIFTransparentColourThroughThePicker) {
  Fixture f;
  TfIOPreviews& d = f.Open(16, ioGIF, false);
  Choose(d.cbxGIFColors, "16");
  // Choosing a colour count only changes the parameters; the palette itself comes into being when
  // a preview reduces the picture.
  EXPECT_TRUE(d.PrivateParams().Palette.empty());
  QString cancelCaption;
  int shown = 0;
  // Queued first, because the sendEvent on the panel further down does not return until the picker
  // has closed.
  OnNextModal([&](QWidget* w) {
    auto* picker = qobject_cast<TDorozUvPaletteDialog*>(w);
    ASSERT_NE(picker, nullptr);
    cancelCaption = picker->CancelButton()->text();
    shown = picker->ShownCount();
    // Cells are 16 pixels wide, so x = 5 * 16 + 8 = 88 is the middle of the cell with index 5 in
    // the first row.
    const QPoint cell(5 * 16 + 8, 8);
    QMouseEvent move(QEvent::MouseMove, cell, picker->mapToGlobal(cell), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(picker, &move);
    QMouseEvent click(QEvent::MouseButtonRelease, cell, picker->mapToGlobal(cell), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(picker, &click);
  });
  QMouseEvent press(QEvent::MouseButtonRelease, QPoint(5, 5), d.pnlGIFTransparent->mapToGlobal(QPoint(5, 5)),
                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(d.pnlGIFTransparent, &press);
  // The preview ran first to make the palette.
  ASSERT_EQ(d.PrivateParams().Palette.size(), 16u);
  EXPECT_EQ(cancelCaption, "&Cancel");
  EXPECT_EQ(shown, 16);
  const TRGB chosen = d.PrivateParams().Palette[5];
  EXPECT_EQ(d.Working().GIFTransparentColor, chosen);
  // Picking a colour does not tick the box. This single click has to turn it on for the flag below
  // to be true.
  d.chkGIFTransparent->click();
  d.btnOK->click();
  EXPECT_TRUE(f.io.Params().GIFHasTransparentColor);
  EXPECT_EQ(f.io.Params().GIFTransparentColor, chosen);
}

TEST(IOPreviews, PNGBackgroundUsesTheColourDialogWithoutPalette) {
  Fixture f;
  TfIOPreviews& d = f.Open(128, ioPNG, false);
  OnNextModal([&](QWidget* w) {
    // No colour reduction has taken place, so there is no palette to pick from and the panel opens
    // the general colour dialog instead of the palette picker.
    ASSERT_EQ(w, static_cast<QWidget*>(d.ColorDialog()));
    d.ColorDialog()->setCurrentColor(QColor(10, 20, 30));
    d.ColorDialog()->accept();
  });
  QMouseEvent press(QEvent::MouseButtonRelease, QPoint(5, 5), d.pnlPNGBackground->mapToGlobal(QPoint(5, 5)),
                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(d.pnlPNGBackground, &press);
  // TRGB lists blue first: red 10, green 20, blue 30 becomes {30, 20, 10}.
  EXPECT_EQ(d.Working().PNGBackground, (TRGB{30, 20, 10}));
}

TEST(IOPreviews, CaptionsFromTheWordTable) {
  struct Case {
    TMsgLanguage lang;
    const char* title;
    const char* source;
    const char* cancel;
    const char* quality;
    const char* group;
    const char* picker;
  } cases[] = {
      {msEnglish, "Parameters Preview", "Original:", "Cancel", "Quality:", " Scanned document info ", "&Cancel"},
      {msGerman, "Parametervorschau", "Original:", "Abbrechen", "Qualität:", " Angaben zum gescannten Dokument ",
       "&Abbrechen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Fixture f;
    // Set before Open, which hands the language to the dialog; the captions are made from it.
    f.io.MsgLanguage = c.lang;
    TfIOPreviews& d = f.Open(1, ioJPEG, false);
    EXPECT_EQ(d.windowTitle(), c.title);
    EXPECT_EQ(d.lblSource->text(), c.source);
    EXPECT_EQ(d.btnCancel->text(), c.cancel);
    EXPECT_EQ(d.grpTIFFDocument->title(), c.group);
    bool found = false;
    // This label has no member to reach it by, so it is looked for by its text among all labels of
    // the page.
    for (QLabel* l : d.PageWidget(P::pgJPEG)->findChildren<QLabel*>()) found |= l->text() == c.quality;
    EXPECT_TRUE(found) << c.quality;
    // The word table holds the bare word here, and the dialog adds the colon itself.
    EXPECT_EQ(d.chkGIFTransparent->text(), QString::fromStdString(IEGetWord(59, c.lang)) + ":");
    EXPECT_EQ(d.chkJPEGProgressive->text(), QString::fromStdString(IEGetWord(46, c.lang)));
    EXPECT_EQ(d.chkLockPreview->toolTip().toStdString(), IEGetWord(128, c.lang));
    EXPECT_EQ(d.btnApply->text().toStdString(), IEGetWord(120, c.lang));
    (void)c.picker;
  }
}

TEST(IOPreviews, ResultViewFollowsTheSourceView) {
  Fixture f(400, 300);
  TfIOPreviews& d = f.Open(32, ioBMP);
  // The result view needs a picture of its own before it can follow the zoom and scroll position
  // of the source view.
  d.btnPreview->click();
  d.SourceView()->SetZoom(300);
  d.SourceView()->ScrollTo(50, 40);
  EXPECT_DOUBLE_EQ(d.ResultView()->Zoom(), 300);
  EXPECT_EQ(d.ResultView()->ScrollX(), d.SourceView()->ScrollX());
  EXPECT_EQ(d.ResultView()->ScrollY(), d.SourceView()->ScrollY());
  // A new preview replaces the picture in the result view, and the zoom the user chose must
  // survive that.
  d.btnPreview->click();
  EXPECT_DOUBLE_EQ(d.ResultView()->Zoom(), 300);
}

TEST(IOPreviews, ChangeDuringAPreviewRunsAfterIt) {
  Fixture f(256, 256);
  TfIOPreviews& d = f.Open(4, ioJPEG, false, /*Lock=*/true);
  const int runs = d.PreviewRuns();
  // A control change arrives while the preview runs (through the progress
  // events): it must wait for the running one and then run once.
  int nestedDepth = 0, maxDepth = 0;
  QTimer::singleShot(0, &d, [&] {
    ++nestedDepth;
    maxDepth = std::max(maxDepth, nestedDepth);
    d.trkJPEGQuality->setValue(20);
    --nestedDepth;
  });
  // The timer queued above fires while this call is still encoding with 60, so 20 arrives in the
  // middle of that run. Both previews have finished when the call returns: the interrupted one and
  // a single follow-up, hence runs + 2. The test starts no event loop itself, so the 20 can only
  // come in through the events the preview processes.
  d.trkJPEGQuality->setValue(60);
  EXPECT_EQ(d.Working().JPEGQuality, 20);
  EXPECT_EQ(d.PreviewRuns(), runs + 2);
  // The last preview used the latest quality.
  TMemoryStream m;
  f.io.Params().JPEGQuality = 20;
  f.io.SaveStreamOfType(m, ioJPEG);
  EXPECT_EQ(d.CompressedSizeValue(P::pgJPEG)->text(), QString::number(m.Size()) + " bytes");
}

// --- through the I/O component ----------------------------------------------

TEST(ShowPreviewsDialog, HandledReplacesTheDialog) {
  Fixture f;
  bool shown = false;
  // A handler that sets Handled takes over completely: the call reports success, no form is made
  // and OnIOPreview stays silent.
  f.io.OnDoPreviews = [](void*, bool& Handled) { Handled = true; };
  f.io.OnIOPreview = [&](void*, QWidget*) { shown = true; };
  EXPECT_TRUE(f.io.ShowPreviewsDialog(1));
  EXPECT_FALSE(shown);
}

// Two separate reasons to return false: no factory to make the dialog, and no picture to preview.
// The file type is a valid one in both cases, so a missing page cannot be the cause.
TEST(ShowPreviewsDialog, NothingToShowWithoutDialogOrImage) {
  Fixture f;
  f.io.Params().FileType = ioJPEG;
  {
    // The inner braces limit the override, so the factory is back when the empty component is
    // tried and only the missing picture can make that call fail.
    ScopedValue none(TDorozUvIO::PreviewsDialogFactory, nullptr);
    EXPECT_FALSE(f.io.ShowPreviewsDialog(1));
  }
  TDorozUvIO empty;
  empty.Params().FileType = ioJPEG;
  EXPECT_FALSE(empty.ShowPreviewsDialog(1));
}

// The dialog shows 16-bit grey and palette pictures as 24-bit RGB and one-bit pictures unchanged.
// That conversion must not reach the caller: after OK as well as Cancel, the picture has its old
// format and the same bytes.
TEST(ShowPreviewsDialog, OKAndCancelLeaveThePictureAsItWas) {
  struct Case {
    TIEPixelFormat format;
    bool ok;
  } cases[] = {{ie16g, false}, {ie8p, false}, {ie1g, true}, {ie24RGB, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Fixture f(20, 10);
    f.io.IEBitmap()->ConvertTo(c.format);
    // Copied out rather than kept as a pointer, since the picture may be converted and its rows
    // replaced in the meantime.
    const std::vector<uint8_t> before(f.io.IEBitmap()->GetScanline(3),
                                      f.io.IEBitmap()->GetScanline(3) + f.io.IEBitmap()->GetRowLen());
    f.io.Params().FileType = ioPNG;
    // The options form a bit set in which each enum value is a bit position, hence the shifts.
    f.io.PreviewsParams = (1 << ioppDefaultLockPreview) | (1 << ioppApplyButton);
    TIEPixelFormat shownFormat = ieNull;
    bool locked = false, apply = false;
    // Raised with the finished form just before it runs modally, which makes it the place to queue
    // the actions for the dialog.
    f.io.OnIOPreview = [&](void*, QWidget* Form) {
      auto* d = qobject_cast<TfIOPreviews*>(Form);
      ASSERT_NE(d, nullptr);
      // d is captured by value: it is local to the handler, which has returned by the time the
      // timer calls this.
      OnNextModal([&, d](QWidget* Modal) {
        ASSERT_EQ(Modal, static_cast<QWidget*>(d));
        shownFormat = d->SourceView()->IEBitmap()->PixelFormat();
        locked = d->chkLockPreview->isChecked();
        apply = d->btnApply->isVisible();
        (c.ok ? d->btnOK : d->btnCancel)->click();
      });
    };
    EXPECT_EQ(f.io.ShowPreviewsDialog(2), c.ok);
    EXPECT_EQ(shownFormat, c.format == ie1g ? ie1g : ie24RGB);
    EXPECT_TRUE(locked);
    EXPECT_TRUE(apply);
    EXPECT_EQ(f.io.IEBitmap()->PixelFormat(), c.format);
    const std::vector<uint8_t> after(f.io.IEBitmap()->GetScanline(3),
                                     f.io.IEBitmap()->GetScanline(3) + f.io.IEBitmap()->GetRowLen());
    EXPECT_EQ(after, before);
  }
}

}  // namespace

namespace {

// With the lock on, the first preview runs during activation, before the dialog's own modal loop.
// A Cancel that arrives in that window must still end the dialog, rather than being forgotten when
// the loop starts.
TEST(ShowPreviewsDialog, CancelDuringTheFirstPreviewEndsTheDialog) {
  Fixture f(300, 200);
  f.io.Params().FileType = ioJPEG;
  f.io.PreviewsParams = 1 << ioppDefaultLockPreview;  // activation computes a preview
  bool rescued = false;
  f.io.OnIOPreview = [&](void*, QWidget* Form) {
    // Both timers below use the dialog as their context object, so Qt drops them when it is
    // destroyed and the 3-second one cannot fire on a dead dialog.
    auto* d = static_cast<TfIOPreviews*>(Form);
    // Clicked as soon as events flow, which may be inside that preview.
    QTimer::singleShot(0, d, [d] { d->btnCancel->click(); });
    // Should the dialog's loop outlive the click, end it so the test ends.
    QTimer::singleShot(3000, d, [d, &rescued] {
      rescued = true;
      d->show();  // a hidden dialog's done() leaves its loop running
      d->done(QDialog::Rejected);
    });
  };
  EXPECT_FALSE(f.io.ShowPreviewsDialog(2));
  // The return value is false in either case, because the rescue also rejects. Only this flag
  // tells an honoured click from a lost one.
  EXPECT_FALSE(rescued) << "the click came before the dialog's loop and was lost";
}

}  // namespace

namespace {

// A user saves a photo another program wrote through the dialog, then opens
// the saved file again.
TEST(ShowPreviewsDialog, SaveAPhotoThroughTheDialogAndOpenItAgain) {
  QTemporaryDir dir;
  const std::string photo = dir.filePath("photo.jpg").toStdString();
  // A non-zero exit status is taken to mean that the tool is absent, and the test is then skipped
  // rather than failed.
  if (std::system(("convert -size 160x120 plasma:fractal -seed 3 " + photo + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "ImageMagick is not installed";
  }
  struct Case {
    const char* name;
    const char* file;
    int fileType;
    std::function<void(TfIOPreviews&)> act;
    std::function<void(TDorozUvIO&)> check;
  } cases[] = {
      {"JPEG with lock preview", "out.jpg", ioJPEG,
       [](TfIOPreviews& d) {
         d.chkLockPreview->click();
         // The lock is on, so each of the three values encodes the photo again at once, and a size
         // must be showing without the Preview button.
         for (int q : {70, 40, 15}) d.trkJPEGSQuality->setValue(q);
         EXPECT_NE(d.CompressedSizeValue(P::pgJPEGSimple)->text(), "---");
       },
       [](TDorozUvIO& io) { EXPECT_EQ(io.Params().FileType, ioJPEG); }},
      {"GIF with a transparent colour", "out.gif", ioGIF,
       [](TfIOPreviews& d) {
         // The full GIF page exists only because the loop below turns the simplified dialogs off
         // for this case.
         d.SetActivePage(P::pgGIF);
         Choose(d.cbxGIFColors, "16");
         d.chkGIFTransparent->click();
         // The class name matters here: the parameters dialog is itself modal and already open, so
         // an unfiltered poll would catch it instead of the palette picker.
         OnNextModal(
             [](QWidget* w) {
               // x = 3 * 16 + 8 = 56 is the middle of the cell with index 3, the palette entry
               // compared below.
               const QPoint cell(3 * 16 + 8, 8);
               QMouseEvent move(QEvent::MouseMove, cell, w->mapToGlobal(cell), Qt::NoButton, Qt::NoButton,
                                Qt::NoModifier);
               QApplication::sendEvent(w, &move);
               QMouseEvent click(QEvent::MouseButtonRelease, cell, w->mapToGlobal(cell), Qt::LeftButton, Qt::NoButton,
                                 Qt::NoModifier);
               QApplication::sendEvent(w, &click);
             },
             "TDorozUvPaletteDialog");
         QMouseEvent press(QEvent::MouseButtonRelease, QPoint(5, 5), d.pnlGIFTransparent->mapToGlobal(QPoint(5, 5)),
                           Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
         QApplication::sendEvent(d.pnlGIFTransparent, &press);
         EXPECT_EQ(d.Working().GIFTransparentColor, d.PrivateParams().Palette.at(3));
       },
       [](TDorozUvIO& io) {
         EXPECT_TRUE(io.Params().GIFHasTransparentColor);
         // Read back from the saved file: 16 colours are stored as 4 bits.
         EXPECT_EQ(io.Params().BitsPerSample, 4);
       }},
      {"simplified TIFF G4", "out.tif", ioTIFF, [](TfIOPreviews& d) { Choose(d.cbxTIFFSCompression, "G4FAX"); },
       [](TDorozUvIO& io) {
         // G4FAX also forced the page to two colours, so the file comes back as a one-bit picture.
         EXPECT_EQ(io.Params().TIFFCompression, 4);
         EXPECT_EQ(io.IEBitmap()->PixelFormat(), ie1g);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = endo::test::MakeView(200, 150);
    TDorozUvIO& io = *view->GetIO();
    io.LoadFile(photo);
    ASSERT_FALSE(io.AbortFlag);
    // Set after the load, because loading fills in the type of the file that was read.
    io.Params().FileType = c.fileType;
    io.SimplifiedParamsDialogs = c.fileType != ioGIF;
    io.OnIOPreview = [&](void*, QWidget* Form) {
      // No class name is needed here, as the parameters dialog is the first modal one to open.
      // Form is captured by value because the handler has returned before the timer fires.
      OnNextModal([&, Form](QWidget*) {
        auto* d = static_cast<TfIOPreviews*>(Form);
        c.act(*d);
        d->btnOK->click();
      });
    };
    ASSERT_TRUE(io.ShowPreviewsDialog(1));
    const std::string out = dir.filePath(c.file).toStdString();
    io.SaveFile(out);
    ASSERT_FALSE(io.AbortFlag);
    // A fresh component, so whatever it reports comes from the file and not from the parameters
    // left over in io.
    TDorozUvIO again;
    again.LoadFile(out);
    ASSERT_FALSE(again.AbortFlag);
    // The size of the generated photo, not the 200 by 150 the view was made with.
    EXPECT_EQ(again.IEBitmap()->Width(), 160);
    EXPECT_EQ(again.IEBitmap()->Height(), 120);
    c.check(again);
  }
}

}  // namespace
