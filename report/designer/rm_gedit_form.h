#pragma once
// TRMGEditorForm: the picture editor of picture objects and of a page's
// background. It works on a copy of the picture, shown in a preview box, that
// a picture file, the clipboard or Clear replace; OK copies it back.
#include <QString>

#include "platform/base/exception.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_view_record.h"

class QPushButton;
class TRMPage;

// A picture file that cannot be read (unknown extension, damaged or too
// large); the working picture is kept.
class ERMPictureError : public Exception {
 public:
  using Exception::Exception;
};

// Reads a picture file's bytes as the graphic its extension names (bmp,
// ico, jpg/jpeg, wmf, emf). ERMPictureError for an unknown extension, bytes
// that do not decode, or a picture above kMaxPictureSide on a side or
// kMaxPicturePixels in all.
void RMLoadPictureBytes(const QString& Extension, const QByteArray& Bytes, TRMPicture& Picture);
// Decoding a larger picture would take too much memory for a report.
inline constexpr int kMaxPictureSide = 16384;
inline constexpr qint64 kMaxPicturePixels = qint64(8192) * 8192;

class TRMGEditorForm : public TRMObjEditorForm {
  Q_OBJECT
 public:
  explicit TRMGEditorForm(QWidget* Parent = nullptr);

  // The view must be a picture view (EInvalidCast otherwise).
  int ShowEditor(TRMView* View) override;
  int EditPageBackground(TRMPage* Page);

  QWidget* ImagePaintBox;
  QPushButton *btnLoadImage, *btnClearImage, *btnOK, *btnCancel;
  // The working picture.
  TRMPicture Picture;

  // Load: asks for a file and loads it; a file that cannot be read shows the
  // picture error and keeps the working picture.
  void btnLoadImageClick();
  void btnClearImageClick();
  // Loads a file into the working picture (ERMPictureError when it cannot).
  void LoadFile(const QString& FileName);
  // The clipboard's picture; nothing without one.
  void PasteFromClipboard();
  // The filter of the open dialog.
  static QString OpenFilter();
  // Where a picture of Size is drawn in a box of Box: unscaled and centred
  // when it fits, else scaled to fit both ways from the top-left corner;
  // empty without a picture.
  static QRect PreviewRect(const QSize& Size, const QSize& Box);
  // Asks for a picture file name; empty when cancelled (replaceable in tests).
  static std::function<QString(QWidget* Parent, const QString& Filter)> OpenPictureDialog;
  // Shows a picture error (replaceable in tests).
  static std::function<void(const std::exception& Error)> ShowPictureError;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
};
