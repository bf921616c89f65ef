#pragma once
// TDorozUvDBView: an image view bound to one field of a data set. It shows
// the picture of the current record, kept in a blob field or in a file named
// by a text field, and writes the shown picture back into the field, in the
// chosen format, when the record is posted after the picture was changed.
//
// A blob is examined by content; a blob the detection does not know but that
// starts with the 8-byte graphic-field header (16-bit 1, 16-bit 256, 32-bit
// size) holds a BMP behind it. A text field names a file relative to
// FieldFilePrefix; a value that is absolute or climbs out with ".." names
// nothing, so a stored value never reads or overwrites another file.
#include <QByteArray>
#include <QFont>
#include <QMetaObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

#include "image/view/dorozuv_view.h"

class TDataSource;
class TField;
class TFieldDataLink;
class TDorozUvIO;

// Formats a picture is written into its field with.
enum TDataFieldImageFormat {
  ifBitmap = 0,
  ifJpeg,
  ifGif,
  ifPCX,
  ifTIFF,
  ifPNG,
  ifTGA,
  ifPXM,
  ifICO,
  ifJP2,
  ifJ2K,
  ifWBMP,
  ifUnknown
};

// The field format of a detected type code (ioTIFF, ioJPEG, ...); ifUnknown
// for the codes no field format stands for.
TDataFieldImageFormat FieldFormatOfTypeCode(int TypeCode);
// The type code (ioBMP, ioJPEG, ...) the loader and saver of a field
// format use; ioUnknown for ifUnknown.
int TypeCodeOfFieldFormat(TDataFieldImageFormat Format);
// The format of a blob's bytes: the content detection, else ifBitmap for
// the graphic-field header; HeaderSize tells how many bytes precede the
// picture (8 for the header, else 0). Reads only the bytes given.
TDataFieldImageFormat BlobFieldFormat(const QByteArray& Blob, int* HeaderSize);
// Loads a blob's picture with Io: in the detected format (when Detect), else
// as a BMP behind the graphic-field header. False, with nothing loaded, when
// neither applies. A loader that fails or stops raises Exception.
bool LoadBlobPicture(TDorozUvIO& Io, const QByteArray& Blob, bool Detect);
// Whether a text field's value may name a file below the prefix folder: a
// relative path without "..", drive letter or NUL.
bool IsFieldFileNameInside(const QString& Value);

class TDorozUvDBView : public TDorozUvView {
  Q_OBJECT

 public:
  explicit TDorozUvDBView(QWidget* Owner = nullptr);
  ~TDorozUvDBView() override;

  // --- properties -------------------------------------------------------------
  bool AutoDisplay() const { return autoDisplay_; }
  // Turned on, the field's picture is loaded at once.
  void SetAutoDisplay(bool Value);
  QString DataField() const;
  void SetDataField(const QString& Value);
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  bool ReadOnly() const;
  void SetReadOnly(bool Value);
  TDataFieldImageFormat DataFieldImageFormat() const { return GetDataFieldImageFormat(); }
  int JpegQuality() const;
  void SetJpegQuality(int Value);
  TIOPreviewsParams IOPreviewsParams = 0;
  QFont PreviewFont;
  // Given to the I/O component before every load and save from the field.
  bool StreamHeaders = false;
  // The view is repeated for every record by the control around it: each
  // drawing shows the picture of the record the data set reads then.
  bool IsInsideDbCtrl = false;
  // Put before a text field's value to make the file name (no separator is
  // added). Empty by default: the current folder.
  QString FieldFilePrefix;

  TFieldDataLink* DataLink() const { return link_.get(); }
  // The picture was changed since it was loaded from the field.
  bool Changed() const { return changed_; }
  // A picture is being loaded from the field.
  bool Loading() const { return loading_; }

  std::function<void(TDorozUvDBView* Sender)> OnDblClick;

  // --- operations -------------------------------------------------------------
  // The current record changed: clear, forget the change and, with the
  // data set open and AutoDisplay on, load the field's picture. A picture
  // that cannot be read leaves the view cleared; its error goes to the
  // program's default error display once, after the data set has finished
  // moving.
  virtual void DataChange();
  // Writes the picture into the field (the record is being posted).
  virtual void UpdateData();
  virtual TDataFieldImageFormat GetDataFieldImageFormat() const { return dataFieldImageFormat_; }
  // Stores the format and marks the picture changed.
  virtual void SetDataFieldImageFormat(TDataFieldImageFormat Value);
  // Whether the view or a parent is a control that repeats it per record.
  virtual bool IsInsideDbCtrlGrid() const;
  // Loads the field's picture into the view unless the picture was changed
  // since it was loaded. Errors of the loaders reach the caller.
  virtual void LoadFromField();
  // The format of the field's picture; ifUnknown with AutoDisplay off.
  virtual TDataFieldImageFormat DetectFieldFormat();

  void NotifyImageChanged() override;

 protected:
  void DrawLayers() override;
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  enum class FieldLoad { Nothing, Loaded, Unknown };
  // Loads the field's picture with Io (the view's own or a temporary one).
  FieldLoad LoadFieldInto(TDorozUvIO& Io);
  // The file a text field names, empty when it names none.
  QString FieldFileName(const TField& Field) const;
  void ReportLoadError(std::exception_ptr Error);
  // Whether the field holds Written, the bytes UpdateData stored last.
  bool HoldsWrittenBlob(const QByteArray& Written) const;

  std::unique_ptr<TFieldDataLink> link_;
  QMetaObject::Connection sourceGone_;
  std::exception_ptr pendingError_;  // a load error waiting for the default display
  bool autoDisplay_ = true;
  TDataFieldImageFormat dataFieldImageFormat_ = ifBitmap;
  bool changed_ = false;
  bool loading_ = false;
  bool fieldPictureShown_ = false;  // the last LoadFromField loaded the field's picture
  // The blob UpdateData wrote last, kept only when reading it back gives
  // the view's picture unchanged; the next DataChange uses it once.
  QByteArray writtenBlob_;
};
