// The picture editor.
#include "report/designer/rm_gedit_form.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <cerrno>

#include "platform/core/application.h"
#include "platform/core/color.h"
#include "platform/core/failure_words.h"
#include "platform/core/file_dialog.h"
#include "platform/core/modal.h"
#include "report/designer/rm_dialog_text.h"
#include "report/expr/rm_library.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_page.h"
#include "report/model/rm_views.h"

// Cancelling and accepting with nothing selected both give an empty string, which
// btnLoadImageClick takes as no choice.
std::function<QString(QWidget* Parent, const QString& Filter)> TRMGEditorForm::OpenPictureDialog =
    [](QWidget* Parent, const QString& Filter) {
      QFileDialog dialog(Parent);
      endo::PrepareFileDialog(dialog, Filter);
      dialog.setFileMode(QFileDialog::ExistingFile);
      dialog.setOption(QFileDialog::ReadOnly);
      if (endo::ShowModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
      return dialog.selectedFiles().first();
    };
std::function<void(const std::exception& Error)> TRMGEditorForm::ShowPictureError = [](const std::exception& Error) {
  endo::ShowException(Error);
};

namespace {

constexpr int kBoxWidth = 217;
constexpr int kBoxHeight = 205;

// A times B over C, rounded to the nearest for the non-negative values used here by adding half of
// C first. The product is taken in 64 bits so that it cannot overflow. MulDiv(300, 217, 400) is
// (65100 + 200) / 400 = 163, where plain division would give 162. A zero C gives 0.
int MulDiv(int A, int B, int C) { return C == 0 ? 0 : int((qint64(A) * B + C / 2) / C); }

// Paints straight from the form's Picture and keeps no copy, so code that replaces Picture has to
// call update() on this box to make the change visible.
class PreviewBox : public QWidget {
 public:
  PreviewBox(QWidget* Parent, TRMGEditorForm* Form) : QWidget(Parent), form_(Form) {
    setFixedSize(kBoxWidth, kBoxHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), endo::ColorToQColor(clWindow));
    const QImage& image = form_->Picture.Image();
    const QRect target = TRMGEditorForm::PreviewRect(image.size(), size());
    // PreviewRect gives an empty rectangle for an image without a size, so the text takes the
    // place of a cleared picture.
    if (target.isEmpty()) {
      p.drawText(rect(), Qt::AlignCenter, RMTextOr(47076, "[None]"));
      return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image);
  }

 private:
  TRMGEditorForm* form_;
};

// Takes the suffix without its dot, in either case. An unlisted suffix gives pkNone, which
// RMLoadPictureBytes turns into an error.
TRMPicture::Kind KindOfExtension(const QString& Extension) {
  const QString ext = Extension.toLower();
  if (ext == QLatin1String("bmp")) return TRMPicture::pkBitmap;
  if (ext == QLatin1String("ico")) return TRMPicture::pkIcon;
  if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return TRMPicture::pkJpeg;
  if (ext == QLatin1String("wmf") || ext == QLatin1String("emf")) return TRMPicture::pkMetafile;
  return TRMPicture::pkNone;
}

}  // namespace

void RMLoadPictureBytes(const QString& Extension, const QByteArray& Bytes, TRMPicture& Picture) {
  const TRMPicture::Kind kind = KindOfExtension(Extension);
  if (kind == TRMPicture::pkNone) throw ERMPictureError("不支持这种图片文件（." + Extension.toStdString() + "）");
  // The reader tells the size without decoding the pixels, so a picture that is too large is
  // refused before memory is taken for it. When the reader cannot tell, the size is -1 x -1, which
  // passes both limits and leaves the verdict to the decoding below. Metafiles do not go through
  // this test.
  if (kind != TRMPicture::pkMetafile) {
    QBuffer buffer;
    buffer.setData(Bytes);
    buffer.open(QIODevice::ReadOnly);
    const char* format = kind == TRMPicture::pkBitmap ? "bmp" : kind == TRMPicture::pkIcon ? "ico" : "jpg";
    QImageReader reader(&buffer, format);
    const QSize size = reader.size();
    // Both limits are needed: 16384 x 16384 passes the side test, yet its 268435456 pixels are
    // four times kMaxPicturePixels. One factor is widened before the multiplication so that the
    // product does not overflow an int.
    if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide ||
        qint64(size.width()) * size.height() > kMaxPicturePixels)
      throw ERMPictureError("图片太大：" + std::to_string(size.width()) + " x " + std::to_string(size.height()) +
                            " 像素");
  }
  // Decoded into a local picture and assigned at the end, so a throw on the way leaves the
  // caller's Picture as it was.
  TRMPicture read;
  read.LoadFromBytes(kind, Bytes);
  if (read.Image().isNull())
    throw ERMPictureError("图片文件已损坏，不能作为 ." + Extension.toStdString() + " 图片读取");
  Picture = read;
}

TRMGEditorForm::TRMGEditorForm(QWidget* Parent) : TRMObjEditorForm(Parent) {
  setObjectName(QStringLiteral("RMGEditorForm"));
  setWindowTitle(RMTextOr(45460, "Picture"));
  setFont(RMDialogFont());
  setFixedSize(336, 277);
  auto* group = new QGroupBox(this);
  group->setObjectName(QStringLiteral("GroupBox1"));
  group->setGeometry(8, 4, 320, 230);
  auto* scroll = new QScrollArea(group);
  scroll->setGeometry(8, 16, kBoxWidth + 4, kBoxHeight + 4);
  // Made without a parent because setWidget below gives the box to the scroll area, which then
  // owns it.
  ImagePaintBox = new PreviewBox(nullptr, this);
  ImagePaintBox->setObjectName(QStringLiteral("ImagePaintBox"));
  scroll->setWidget(ImagePaintBox);
  btnLoadImage = new QPushButton(RMTextOr(45462, "Load..."), group);
  btnLoadImage->setGeometry(236, 16, 75, 25);
  btnClearImage = new QPushButton(RMTextOr(45463, "Clear"), group);
  btnClearImage->setGeometry(236, 48, 75, 25);
  btnOK = new QPushButton(RMTextOr(47000, "OK"), this);
  btnOK->setDefault(true);
  btnOK->setGeometry(172, 244, 75, 25);
  btnCancel = new QPushButton(RMTextOr(47001, "Cancel"), this);
  btnCancel->setGeometry(253, 244, 75, 25);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnLoadImage, &QPushButton::clicked, this, &TRMGEditorForm::btnLoadImageClick);
  connect(btnClearImage, &QPushButton::clicked, this, &TRMGEditorForm::btnClearImageClick);
}

QString TRMGEditorForm::OpenFilter() {
  return RMTextOr(47216, "Picture") + QStringLiteral(" (*.bmp *.ico *.wmf *.emf *.jpg);;") +
         RMTextOr(47221, "All files") + QStringLiteral(" (*)");
}

// Cross-multiplying compares the two aspect ratios without dividing. In a box of 217 x 205, a
// picture of 434 x 205 gives 88970 > 44485, so the width is the tighter side and the result is 217
// x 103.
QRect TRMGEditorForm::PreviewRect(const QSize& Size, const QSize& Box) {
  const int w = Size.width(), h = Size.height();
  if (w <= 0 || h <= 0) return {};
  if (w <= Box.width() && h <= Box.height()) return {(Box.width() - w) / 2, (Box.height() - h) / 2, w, h};
  // Scaled to fit both ways, keeping the aspect ratio.
  if (qint64(w) * Box.height() > qint64(h) * Box.width()) return {0, 0, Box.width(), MulDiv(h, Box.width(), w)};
  // The height is the tighter side, or both ratios are equal: 100 x 410 in a box 205 high becomes
  // 50 x 205.
  return {0, 0, MulDiv(w, Box.height(), h), Box.height()};
}

// Overwrites the working picture on entry, so one form can serve several views in turn. A null
// View fails the cast and raises like a view of another class. The view is not touched unless the
// dialog is accepted.
int TRMGEditorForm::ShowEditor(TRMView* View) {
  auto* view = dynamic_cast<TRMPictureView*>(View);
  if (!view) throw EInvalidCast("Invalid class typecast");
  Picture = view->Picture;
  ImagePaintBox->update();
  const int result = endo::ShowModal(this);
  if (result != QDialog::Accepted) return result;
  // Called while the view still holds the old picture; after the assignment the designer could no
  // longer see the state before the change.
  if (RMActiveDesigner) RMActiveDesigner->BeforeChange();
  view->Picture = Picture;
  return result;
}

// Follows the same steps as ShowEditor, but hands the result over through SetBackPicture instead
// of assigning BackGround. Page must not be null.
int TRMGEditorForm::EditPageBackground(TRMPage* Page) {
  Picture = Page->BackGround;
  ImagePaintBox->update();
  const int result = endo::ShowModal(this);
  if (result != QDialog::Accepted) return result;
  if (RMActiveDesigner) RMActiveDesigner->BeforeChange();
  Page->SetBackPicture(Picture);
  return result;
}

void TRMGEditorForm::LoadFile(const QString& FileName) {
  QFile file(FileName);
  // errno is read first thing after the failed open, because a later call could overwrite it.
  if (!file.open(QIODevice::ReadOnly)) {
    // Told by the system's code, in the user's words.
    const int error = errno;
    const QString reason = error == ENOENT   ? QStringLiteral("文件不存在")
                           : error == EACCES ? QStringLiteral("没有读取权限")
                                             : endo::ReasonWords(endo::FailureCode{error, 0});
    throw ERMPictureError(
        ("无法打开图片文件" + FileName + (reason.isEmpty() ? QString() : "：" + reason)).toStdString());
  }
  // suffix() is what follows the last dot, so "a.b.JPG" is read as JPG, and a name without a dot
  // is refused as an unknown kind. If this throws, the preview is not repainted and still matches
  // the kept picture.
  RMLoadPictureBytes(QFileInfo(FileName).suffix(), file.readAll(), Picture);
  ImagePaintBox->update();
}

// Catches picture errors and lets other exceptions through. An unset OpenPictureDialog counts as a
// cancel.
void TRMGEditorForm::btnLoadImageClick() {
  const QString name = OpenPictureDialog ? OpenPictureDialog(this, OpenFilter()) : QString();
  if (name.isEmpty()) return;
  try {
    LoadFile(name);
  } catch (const ERMPictureError& e) {
    if (ShowPictureError) ShowPictureError(e);
  }
}

void TRMGEditorForm::btnClearImageClick() {
  Picture.Clear();
  ImagePaintBox->update();
}

// The clipboard hands over decoded pixels and no file format, so the picture is stored as a
// bitmap.
void TRMGEditorForm::PasteFromClipboard() {
  const QImage image = QApplication::clipboard()->image();
  if (image.isNull()) return;
  Picture.SetImage(image, TRMPicture::pkBitmap);
  ImagePaintBox->update();
}

// The modifiers are compared as a whole, so Ctrl+Shift+V is not taken for a paste. Keys not
// handled here must go on to the base class, or the dialog would lose its own keys such as Escape.
void TRMGEditorForm::keyPressEvent(QKeyEvent* Event) {
  const bool shiftInsert = Event->key() == Qt::Key_Insert && Event->modifiers() == Qt::ShiftModifier;
  const bool ctrlV = Event->key() == Qt::Key_V && Event->modifiers() == Qt::ControlModifier;
  if (shiftInsert || ctrlV) {
    PasteFromClipboard();
    return;
  }
  TRMObjEditorForm::keyPressEvent(Event);
}
