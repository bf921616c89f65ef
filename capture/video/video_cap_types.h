#pragma once
// Enumerations and records of the video capture component, shared by the
// control (TVideoCap), its engine (TVG) and the log.
#include <QImage>
#include <QString>
#include <cstdint>

enum TFrameGrabber { fg_BothStreams, fg_PreviewStream, fg_CaptureStream, fg_Disabled };
enum TAutoFileName { fn_Sequential, fn_DateTime };
enum TCompressionMode { cm_NoCompression, cm_CompressOnTheFly, cm_CompressAfterCapture };
enum TCompressionType { ct_Video, ct_Audio, ct_AudioVideo };
enum TFrameCaptureDest { fc_TBitmap, fc_BmpFile, fc_JpegFile };
enum TTextOnFrameAlign { tf_Left, tf_Center, tf_Right };
// Sample rate outermost, channel count innermost.
enum TAudioFormat {
  af_default,
  af_8000_8b_1ch,
  af_8000_8b_2ch,
  af_8000_16b_1ch,
  af_8000_16b_2ch,
  af_11025_8b_1ch,
  af_11025_8b_2ch,
  af_11025_16b_1ch,
  af_11025_16b_2ch,
  af_22050_8b_1ch,
  af_22050_8b_2ch,
  af_22050_16b_1ch,
  af_22050_16b_2ch,
  af_44100_8b_1ch,
  af_44100_8b_2ch,
  af_44100_16b_1ch,
  af_44100_16b_2ch,
};
enum TBorderStyle { bsNone, bsSingle };
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TJPEGPerformance { jpBestQuality, jpBestSpeed };

// Cursors the component shows while busy (the host framework's values).
using TCursor = int;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crAppStart = -19;
inline constexpr TCursor crHandPoint = -21;

// The code of a report (see the log's code table).
using TErrorType = int;
// Insertion location (0..5) of an extra filter.
using TThirdPartyFilterList = int;

// Engine states.
enum TEngineState { vsIdle = 0, vsPreview = 1, vsCapture = 2, vsPlayer = 3, vsRecompress = 4 };

struct TFrameInfo {
  int FrameNumber = 0;
  int DroppedFrames = 0;
  int TotalMinutes = 0;
  int Hours = 0;
  int Minutes = 0;
  int Seconds = 0;
  int Hundredths = 0;
  int TimeCodeHours = -1;
  int TimeCodeMinutes = -1;
  int TimeCodeSeconds = -1;
  int TimeCodeFrames = -1;
  int TrackNumber = 0;
  int64_t FrameTime = 0;  // 100 ns units since start
  int64_t TimeSeconds = 0;
  int64_t TimeHundredths = 0;
};

// The grabbed frame; Bitmap belongs to the component and is released after
// the event (a handler that keeps it copies it).
struct TFrameData {
  QImage Bitmap;
  int FrameNumber = 0;
  int64_t FrameTime = 0;  // 100 ns
  // In place of the DIB-section description: the frame's geometry.
  int Width = 0;
  int Height = 0;
  int BitsPerPixel = 24;
  int BytesPerLine = 0;
};

inline constexpr char kVideoCapVersion[] = "v6.7 (build 6.7.7 rev d),  April 2, 2004";
