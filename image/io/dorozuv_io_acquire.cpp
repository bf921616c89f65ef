// The I/O component's per-format operations of the icon, cursor, Targa,
// PNM, WBMP and JPEG 2000 formats, and its acquisition entry points.
#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "image/io/ie_acquisition.h"

using endo::image::FindFormatRow;

// The table lookup is dereferenced without a null test here and in the wrappers that follow, so
// the format table must keep a row for every type code they name. The stream loads pass false for
// FromFile.
void TDorozUvIO::LoadICOFile(const std::string& FileName) { LoadFormatFile(*FindFormatRow(ioICO), FileName); }
void TDorozUvIO::LoadICOStream(TStream& Stream) { LoadFormatStream(*FindFormatRow(ioICO), Stream, false); }
void TDorozUvIO::SaveICOFile(const std::string& FileName) { SaveFormatFile(*FindFormatRow(ioICO), FileName); }
void TDorozUvIO::SaveICOStream(TStream& Stream) { SaveFormatStream(*FindFormatRow(ioICO), Stream); }
void TDorozUvIO::LoadCURFile(const std::string& FileName) { LoadFormatFile(*FindFormatRow(ioCUR), FileName); }
void TDorozUvIO::LoadCURStream(TStream& Stream) { LoadFormatStream(*FindFormatRow(ioCUR), Stream, false); }
void TDorozUvIO::LoadTGAFile(const std::string& FileName) { LoadFormatFile(*FindFormatRow(ioTGA), FileName); }
void TDorozUvIO::LoadTGAStream(TStream& Stream) { LoadFormatStream(*FindFormatRow(ioTGA), Stream, false); }
void TDorozUvIO::SaveTGAFile(const std::string& FileName) { SaveFormatFile(*FindFormatRow(ioTGA), FileName); }
void TDorozUvIO::SaveTGAStream(TStream& Stream) { SaveFormatStream(*FindFormatRow(ioTGA), Stream); }
void TDorozUvIO::LoadPXMFile(const std::string& FileName) { LoadFormatFile(*FindFormatRow(ioPXM), FileName); }
void TDorozUvIO::LoadPXMStream(TStream& Stream) { LoadFormatStream(*FindFormatRow(ioPXM), Stream, false); }
void TDorozUvIO::SavePXMFile(const std::string& FileName) { SaveFormatFile(*FindFormatRow(ioPXM), FileName); }
void TDorozUvIO::SavePXMStream(TStream& Stream) { SaveFormatStream(*FindFormatRow(ioPXM), Stream); }
void TDorozUvIO::LoadWBMPFile(const std::string& FileName) { LoadFormatFile(*FindFormatRow(ioWBMP), FileName); }
void TDorozUvIO::LoadWBMPStream(TStream& Stream) { LoadFormatStream(*FindFormatRow(ioWBMP), Stream, false); }
void TDorozUvIO::SaveWBMPFile(const std::string& FileName) { SaveFormatFile(*FindFormatRow(ioWBMP), FileName); }
void TDorozUvIO::SaveWBMPStream(TStream& Stream) { SaveFormatStream(*FindFormatRow(ioWBMP), Stream); }
void TDorozUvIO::LoadJP2File(const std::string& FileName) { LoadFormatFile(*FindFormatRow(ioJP2), FileName); }
void TDorozUvIO::LoadJP2Stream(TStream& Stream) { LoadFormatStream(*FindFormatRow(ioJP2), Stream, false); }
void TDorozUvIO::SaveJP2File(const std::string& FileName) { SaveFormatFile(*FindFormatRow(ioJP2), FileName); }
void TDorozUvIO::SaveJP2Stream(TStream& Stream) { SaveFormatStream(*FindFormatRow(ioJP2), Stream); }
void TDorozUvIO::LoadJ2KFile(const std::string& FileName) { LoadFormatFile(*FindFormatRow(ioJ2K), FileName); }
void TDorozUvIO::LoadJ2KStream(TStream& Stream) { LoadFormatStream(*FindFormatRow(ioJ2K), Stream, false); }
void TDorozUvIO::SaveJ2KFile(const std::string& FileName) { SaveFormatFile(*FindFormatRow(ioJ2K), FileName); }
void TDorozUvIO::SaveJ2KStream(TStream& Stream) { SaveFormatStream(*FindFormatRow(ioJ2K), Stream); }

// The holder is made on the first call and stays owned by the component, so callers get a borrowed
// pointer that is valid only while the component lives. The progress relay captures this, which
// holds because the holder is a member of the same object.
TIEWia* TDorozUvIO::GetWiaObject() {
  if (!wia_) {
    wia_ = std::make_unique<TIEWia>(this);
    // OnProgress runs before AbortFlag is read, so a handler that sets the flag stops the
    // acquisition at that same step. Without a handler the flag still decides the result.
    wia_->OnProgress = [this](int Percent) {
      if (OnProgress) OnProgress(this, Percent);
      return !AbortFlag.load();
    };
  }
  return wia_.get();
}

// With no handler installed, Handled keeps the caller's value, which is false when the call comes
// from ReceiveBitmap.
void TDorozUvIO::DoAcquireBitmap(TIEBitmap* ABitmap, bool& Handled) {
  if (OnAcquireBitmap) OnAcquireBitmap(this, ABitmap, Handled);
}

// The early returns, including the one for a handled image, leave ParamsOfImage and the
// component's image untouched.
void TDorozUvIO::ReceiveBitmap(TIEBitmap* ABitmap, TIOParamsVals*& ParamsOfImage) {
  if (!CheckBitmap() || ABitmap == nullptr) return;
  bool handled = false;
  DoAcquireBitmap(ABitmap, handled);
  if (handled) return;
  // Only the caller's pointer is redirected. The component keeps ownership of the block, so the
  // caller must not free it, and nothing is copied from the block the pointer named before.
  ParamsOfImage = params_.get();
  // The order matters: the resampling works on the component's own image, so the pixels must be
  // assigned first, and the view is updated last so that it shows the final size.
  workBitmap_->Assign(*ABitmap);
  if (autoAdjustDPI_) AdjustToSquarePixels();
  UpdateAttached();
}
