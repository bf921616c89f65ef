#pragma once
// Windows metafiles (WMF, with or without the placeable header) and enhanced
// metafiles (EMF) played onto a QPainter: mapping modes and transforms,
// saved states, pens, brushes, fonts, lines, polygons, Bezier curves,
// rectangles, ellipses, arcs, paths, text (GB2312 in WMF, UTF-16 in EMF) and
// clipping, and the DIB records (blits, stretched DIBs and DIB pattern
// brushes, decoded by the image library's packed-DIB reader). Other records
// are skipped by their size.
//
// Everything read from the data is checked: record sizes against the data,
// point counts against their record, object indices against the object
// table; a record of size zero ends the picture and the depth of saved
// states is bounded.
#include <QRect>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/exception.h"

class QPainter;

namespace endo::metafile {

// A metafile that cannot be played (the message says why).
class MetafileError : public Exception {
 public:
  using Exception::Exception;
};

enum class MetafileKind { Wmf, Emf };

class Metafile {
 public:
  // Reads the header. MetafileError: not a metafile, a damaged header, or a
  // picture without size.
  explicit Metafile(std::vector<uint8_t> Data);
  // Reads a file (EFOpenError when it cannot be opened).
  static Metafile Load(const std::string& FileName);

  MetafileKind Kind() const { return kind_; }
  // The picture's own size in pixels at 96 per inch, at least 1.
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Draws the picture scaled into Target (without anti-aliasing, as the
  // system's own renderer draws).
  void Play(QPainter& Painter, const QRect& Target) const;

 private:
  std::vector<uint8_t> data_;
  MetafileKind kind_ = MetafileKind::Wmf;
  int width_ = 0, height_ = 0;
  // WMF: where the records start, the object table size and the picture's
  // box in logical units (from the placeable header or the window records).
  size_t firstRecord_ = 0;
  int objectCount_ = 0;
  QRectF logicalBox_;
  // EMF: the frame (0.01 mm) and the reference device.
  QRectF frame_;
  double deviceMmX_ = 0, deviceMmY_ = 0;  // millimetres per device pixel
};

}  // namespace endo::metafile
