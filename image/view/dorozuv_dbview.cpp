// TDorozUvDBView: loading the field's picture on record changes, writing it
// back on post, and drawing one picture per record inside repeating controls.
#include "image/view/dorozuv_dbview.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QStringList>
#include <array>

#include "image/core/ie_utils.h"
#include "image/io/dorozuv_io.h"
#include "image/io/format_registry.h"
#include "platform/base/exception.h"
#include "platform/base/scoped_value.h"
#include "platform/base/stream.h"
#include "platform/core/application.h"
#include "platform/db/field_data_link.h"

namespace {

// JPEG quality of a new view's I/O parameters.
constexpr int kDefaultJpegQuality = 25;
// The host framework's graphic-field header: 16-bit count 1, 16-bit type
// 256, 32-bit size of the picture that follows.
constexpr int kGraphicHeaderSize = 8;

using SaveFileFn = void (TDorozUvIO::*)(const std::string&);

struct FieldFormatRow {
  TDataFieldImageFormat format;
  int typeCode;
  SaveFileFn saveFile;
};

// One row per field format, in TDataFieldImageFormat order.
constexpr std::array<FieldFormatRow, ifUnknown> kFieldFormats{{
    {ifBitmap, ioBMP, &TDorozUvIO::SaveBMPFile},
    {ifJpeg, ioJPEG, &TDorozUvIO::SaveJPEGFile},
    {ifGif, ioGIF, &TDorozUvIO::SaveGIFFile},
    {ifPCX, ioPCX, &TDorozUvIO::SavePCXFile},
    {ifTIFF, ioTIFF, &TDorozUvIO::SaveTIFFFile},
    {ifPNG, ioPNG, &TDorozUvIO::SavePNGFile},
    {ifTGA, ioTGA, &TDorozUvIO::SaveTGAFile},
    {ifPXM, ioPXM, &TDorozUvIO::SavePXMFile},
    {ifICO, ioICO, &TDorozUvIO::SaveICOFile},
    {ifJP2, ioJP2, &TDorozUvIO::SaveJP2File},
    {ifJ2K, ioJ2K, &TDorozUvIO::SaveJ2KFile},
    {ifWBMP, ioWBMP, &TDorozUvIO::SaveWBMPFile},
}};

const FieldFormatRow* RowOf(TDataFieldImageFormat format) {
  return format >= ifBitmap && format < ifUnknown ? &kFieldFormats[size_t(format)] : nullptr;
}

// Whether the bytes written in Format read back as the very bitmap written:
// a 24-bit bitmap without alpha stored as a 24-bit BMP. Other formats and
// depths may lose colours, alpha or detail on the way.
bool ReadsBackUnchanged(TDataFieldImageFormat Format, TIEBitmap& Bitmap, const TIOParamsVals& Params) {
  if (Format != ifBitmap || Bitmap.IsEmpty() || Bitmap.PixelFormat() != ie24RGB || Bitmap.HasAlphaChannel())
    return false;
  return Params.BitsPerSample != 1 && Params.BitsPerSample != 4 && Params.SamplesPerPixel != 1;
}

bool SameBytes(const QByteArray& A, const QByteArray& B) {
  return A.size() == B.size() && (A.constData() == B.constData() || A == B);
}

bool HasGraphicHeader(const QByteArray& blob) {
  if (blob.size() < kGraphicHeaderSize) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(blob.constData());
  return (b[0] | (b[1] << 8)) == 1 && (b[2] | (b[3] << 8)) == 256;
}

// The bytes of a field stream; the stream owns a copy.
void FillStream(TMemoryStream& stream, const QByteArray& bytes) {
  stream.Write(bytes.constData(), bytes.size());
  stream.SetPosition(0);
}

[[noreturn]] void ThrowAborted(const TDorozUvIO& io, const char* what) {
  std::string text = std::string(what);
  if (!io.AbortReason.empty()) text += ": " + io.AbortReason;
  throw Exception(text);
}

// Field kinds the view reads: blobs hold pictures, texts name files.
bool IsBlobField(const TField& field) { return field.IsBlob(); }
bool IsTextField(const TField& field) {
  return field.DataType() == ftString || field.DataType() == ftWideString || field.DataType() == ftFixedChar;
}

}  // namespace

TDataFieldImageFormat FieldFormatOfTypeCode(int TypeCode) {
  switch (TypeCode) {
    case ioTIFF:
      return ifTIFF;
    case ioGIF:
      return ifGif;
    case ioJPEG:
      return ifJpeg;
    case ioPCX:
      return ifPCX;
    case ioBMP:
      return ifBitmap;
    case ioICO:
      return ifICO;
    case ioPNG:
      return ifPNG;
    case ioTGA:
      return ifTGA;
    case ioPXM:
      return ifPXM;
    case ioJP2:
      return ifJP2;
    case ioJ2K:
      return ifJ2K;
    case ioWBMP:
      return ifWBMP;
    default:
      return ifUnknown;
  }
}

int TypeCodeOfFieldFormat(TDataFieldImageFormat Format) {
  const FieldFormatRow* row = RowOf(Format);
  return row ? row->typeCode : ioUnknown;
}

TDataFieldImageFormat BlobFieldFormat(const QByteArray& Blob, int* HeaderSize) {
  if (HeaderSize) *HeaderSize = 0;
  TMemoryStream stream;
  FillStream(stream, Blob);
  const TDataFieldImageFormat detected = FieldFormatOfTypeCode(IEFindStreamFormat(stream));
  if (detected != ifUnknown || !HasGraphicHeader(Blob)) return detected;
  if (HeaderSize) *HeaderSize = kGraphicHeaderSize;
  return ifBitmap;
}

bool LoadBlobPicture(TDorozUvIO& Io, const QByteArray& Blob, bool Detect) {
  int headerSize = 0;
  TDataFieldImageFormat format = Detect ? BlobFieldFormat(Blob, &headerSize) : ifUnknown;
  if (format == ifUnknown && HasGraphicHeader(Blob)) {
    format = ifBitmap;
    headerSize = kGraphicHeaderSize;
  }
  if (format == ifUnknown) return false;
  TMemoryStream stream;
  FillStream(stream, Blob);
  stream.SetPosition(headerSize);
  Io.LoadStreamOfType(stream, TypeCodeOfFieldFormat(format));
  if (Io.AbortFlag) ThrowAborted(Io, "The picture of the record cannot be read");
  return true;
}

bool IsFieldFileNameInside(const QString& Value) {
  if (Value.isEmpty() || Value.contains(QChar(0))) return false;
  if (Value.startsWith(QLatin1Char('/')) || Value.startsWith(QLatin1Char('\\'))) return false;
  if (Value.size() >= 2 && Value[1] == QLatin1Char(':')) return false;  // a drive letter
  const QStringList parts = QString(Value).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
  for (const QString& part : parts)
    if (part == QLatin1String("..")) return false;
  return true;
}

// ---- construction

TDorozUvDBView::TDorozUvDBView(QWidget* Owner) : TDorozUvView(Owner) {
  GetIO();
  link_ = std::make_unique<TFieldDataLink>(this);
  link_->OnDataChange = [this](TFieldDataLink*) { DataChange(); };
  link_->OnUpdateData = [this](TFieldDataLink*) { UpdateData(); };
  SetJpegQuality(kDefaultJpegQuality);
}

TDorozUvDBView::~TDorozUvDBView() {
  QObject::disconnect(sourceGone_);
  link_.reset();
}

// ---- properties

void TDorozUvDBView::SetAutoDisplay(bool Value) {
  if (autoDisplay_ == Value) return;
  autoDisplay_ = Value;
  if (Value) LoadFromField();
}

QString TDorozUvDBView::DataField() const { return link_->FieldName(); }

void TDorozUvDBView::SetDataField(const QString& Value) { link_->SetFieldName(Value); }

TDataSource* TDorozUvDBView::DataSource() const { return link_->DataSource(); }

void TDorozUvDBView::SetDataSource(TDataSource* Value) {
  QObject::disconnect(sourceGone_);
  link_->SetDataSource(Value);
  // A data source freed while the view uses it leaves the view without one.
  if (Value) sourceGone_ = connect(Value, &QObject::destroyed, this, [this] { link_->SetDataSource(nullptr); });
}

bool TDorozUvDBView::ReadOnly() const { return link_->ReadOnly(); }

void TDorozUvDBView::SetReadOnly(bool Value) { link_->SetReadOnly(Value); }

int TDorozUvDBView::JpegQuality() const { return const_cast<TDorozUvDBView*>(this)->GetIO()->Params().JPEGQuality; }

void TDorozUvDBView::SetJpegQuality(int Value) { GetIO()->Params().JPEGQuality = Value; }

void TDorozUvDBView::SetDataFieldImageFormat(TDataFieldImageFormat Value) {
  dataFieldImageFormat_ = Value;
  NotifyImageChanged();
}

// ---- loading

void TDorozUvDBView::DataChange() {
  const QByteArray written = std::exchange(writtenBlob_, QByteArray());
  changed_ = false;
  fieldPictureShown_ = false;
  // The view is cleared only when no picture of the record replaces it:
  // filling a photo with the background just before the next one is loaded
  // over it was a sixth of moving to the next record.
  if (link_->Active() && autoDisplay_) {
    // A post of the view's own picture: the field holds the bytes just
    // written from it, and reading them back would give the same picture.
    if (HoldsWrittenBlob(written)) {
      fieldPictureShown_ = true;
      return;
    }
    try {
      LoadFromField();
    } catch (const std::exception&) {
      // The data set is moving: the error waits until it has finished, and
      // the next record shows as usual.
      fieldPictureShown_ = false;
      ReportLoadError(std::current_exception());
    }
  }
  if (!fieldPictureShown_) ClearImage();
}

void TDorozUvDBView::ReportLoadError(std::exception_ptr Error) {
  const bool queued = pendingError_ != nullptr;
  pendingError_ = std::move(Error);  // several failures before it is shown: one message
  if (queued) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        std::exception_ptr error = std::exchange(pendingError_, nullptr);
        if (!error) return;
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          endo::ShowException(e);
        }
      },
      Qt::QueuedConnection);
}

void TDorozUvDBView::LoadFromField() {
  if (changed_) return;
  try {
    const FieldLoad load = LoadFieldInto(*GetIO());
    fieldPictureShown_ = load == FieldLoad::Loaded;
    if (load == FieldLoad::Unknown) ClearImage();
  } catch (const std::exception&) {
    ClearImage();  // no half-decoded picture stays
    throw;
  }
}

TDorozUvDBView::FieldLoad TDorozUvDBView::LoadFieldInto(TDorozUvIO& Io) {
  TField* field = link_->Field();
  if (field == nullptr) return FieldLoad::Nothing;
  Io.SetStreamHeaders(StreamHeaders);
  endo::ScopedValue loading(loading_, true);
  if (IsBlobField(*field)) {
    const QByteArray blob = field->AsBytes();
    if (blob.isEmpty()) return FieldLoad::Nothing;
    return LoadBlobPicture(Io, blob, autoDisplay_) ? FieldLoad::Loaded : FieldLoad::Unknown;
  }
  if (!IsTextField(*field)) return FieldLoad::Nothing;
  const QString fileName = FieldFileName(*field);
  if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) return FieldLoad::Nothing;
  const TDataFieldImageFormat format =
      autoDisplay_ ? FieldFormatOfTypeCode(IEFindFileFormat(fileName.toStdString(), false)) : ifUnknown;
  if (format == ifUnknown) return FieldLoad::Unknown;
  Io.LoadFileOfType(fileName.toStdString(), TypeCodeOfFieldFormat(format));
  if (Io.AbortFlag) ThrowAborted(Io, "The picture of the record cannot be read");
  return FieldLoad::Loaded;
}

bool TDorozUvDBView::HoldsWrittenBlob(const QByteArray& Written) const {
  if (Written.isEmpty()) return false;
  TField* field = link_->Field();
  return field != nullptr && IsBlobField(*field) && SameBytes(field->AsBytes(), Written);
}

TDataFieldImageFormat TDorozUvDBView::DetectFieldFormat() {
  TField* field = link_->Field();
  if (!autoDisplay_ || field == nullptr) return ifUnknown;
  if (IsBlobField(*field)) return BlobFieldFormat(field->AsBytes(), nullptr);
  if (!IsTextField(*field)) return ifUnknown;
  const QString fileName = FieldFileName(*field);
  if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) return ifUnknown;
  return FieldFormatOfTypeCode(IEFindFileFormat(fileName.toStdString(), false));
}

QString TDorozUvDBView::FieldFileName(const TField& Field) const {
  const QString value = Field.AsString();
  if (!IsFieldFileNameInside(value)) return QString();
  return FieldFilePrefix + value;
}

// ---- writing

void TDorozUvDBView::UpdateData() {
  writtenBlob_.clear();
  TField* field = link_->Field();
  if (field == nullptr) return;
  const FieldFormatRow* row = RowOf(GetDataFieldImageFormat());
  // No saver for an unknown format: the stored picture stays as it was.
  if (row == nullptr) return;
  TDorozUvIO& io = *GetIO();
  io.SetStreamHeaders(StreamHeaders);
  if (IsBlobField(*field)) {
    TMemoryStream stream;
    io.SaveStreamOfType(stream, row->typeCode);
    if (io.AbortFlag) ThrowAborted(io, "The picture cannot be stored");
    const std::vector<uint8_t>& bytes = stream.Bytes();
    QByteArray blob(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    const bool same = ReadsBackUnchanged(row->format, *io.IEBitmap(), io.Params());
    field->SetAsBytes(blob);
    if (same) writtenBlob_ = blob;
    return;
  }
  if (!IsTextField(*field)) return;
  const QString fileName = FieldFileName(*field);
  if (fileName.isEmpty()) return;
  (io.*row->saveFile)(fileName.toStdString());
  if (io.AbortFlag) ThrowAborted(io, "The picture cannot be stored");
}

void TDorozUvDBView::NotifyImageChanged() {
  TDorozUvView::NotifyImageChanged();
  if (loading_) return;
  link_->SetModified();
  changed_ = true;
  update();
}

// ---- drawing and mouse

bool TDorozUvDBView::IsInsideDbCtrlGrid() const {
  for (const QWidget* w = this; w != nullptr; w = w->parentWidget())
    if (qstrcmp(w->metaObject()->className(), "TDBCtrlGrid") == 0) return true;
  return false;
}

void TDorozUvDBView::DrawLayers() {
  if (!(link_->Active() && (IsInsideDbCtrl || IsInsideDbCtrlGrid()))) {
    TDorozUvView::DrawLayers();
    return;
  }
  // The record the data set reads now is drawn; the view's own picture
  // comes back afterwards.
  TIEBitmap kept;
  kept.Assign(*IEBitmap());
  const bool wasSuspended = InvalidationSuspended();
  SetInvalidationSuspended(true);
  try {
    TDorozUvIO io;
    bool shown = false;
    try {
      shown = LoadFieldInto(io) == FieldLoad::Loaded && (io.IEBitmap()->Width() > 1 || io.IEBitmap()->Height() > 1);
    } catch (const std::exception&) {
      shown = false;  // drawn as a record without a picture; the record's own view reports it
    }
    if (shown) {
      IEBitmap()->Assign(*io.IEBitmap());
    } else {
      IEBitmap()->Allocate(1, 1, ie24RGB);
      IEBitmap()->Fill(IEPlainColor(IEColorToRGB(Background())));
    }
    Update();
    TDorozUvView::DrawLayers();
  } catch (...) {
    IEBitmap()->Assign(kept);
    SetInvalidationSuspended(wasSuspended);
    throw;
  }
  IEBitmap()->Assign(kept);
  SetInvalidationSuspended(wasSuspended);
}

void TDorozUvDBView::paintEvent(QPaintEvent* event) {
  MarkBackBufferDirty();  // each paint shows the record read now
  TDorozUvView::paintEvent(event);
}

void TDorozUvDBView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    try {
      LoadFromField();
    } catch (const std::exception&) {
      ReportLoadError(std::current_exception());  // the double click still does its work
    }
    if (OnDblClick) OnDblClick(this);
  }
  TDorozUvView::mouseDoubleClickEvent(event);
}
