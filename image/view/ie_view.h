#pragma once
// TIEView: the base of the image library's window controls. It carries what
// every image control shares: background colour, border and 3D look, mouse
// enter and leave events, the resolution (DPI) pair of the shown image, and
// the bitmap listeners through which non-visual components learn that the
// view's image was replaced or that the view is going away. It holds no
// image itself: the descendants supply it.
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "image/core/ie_types.h"
#include "image/io/dorozuv_io.h"

class QImage;

enum TBorderStyle { bsNone = 0, bsSingle = 1 };

class TIEView : public QWidget, public TIEIOAttachedView {
  Q_OBJECT

 public:
  explicit TIEView(QWidget* Owner = nullptr);
  ~TIEView() override;

  // --- listeners ------------------------------------------------------------
  // The same callback may be added more than once; each has its own handle.
  TIEListenerHandle AddBitmapListener(TIEBitmapListener Callback) override;
  void RemoveBitmapListener(TIEListenerHandle Handle) override;
  // Calls every listener once (Destroying false) in registration order. A
  // listener removed by an earlier one in the same round is not called.
  virtual void NotifyBitmapListeners();
  int BitmapListenerCount() const { return static_cast<int>(listeners_.size()); }

  // --- properties -----------------------------------------------------------
  TColor Background() const { return background_; }
  TColor GetBackground() override { return background_; }
  void SetBackground(TColor Color) override;
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle Value);
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool Value);
  bool ParentCtl3D = true;
  // Times the border was rebuilt (the window "recreated") since construction.
  int BorderRebuilds() const { return borderRebuilds_; }
  // Width of the border on each side: 0, 1 (flat) or 2 (sunken edge).
  int BorderWidth() const;

  int DPIX() const { return dpiX_; }
  int DPIY() const { return dpiY_; }
  // 0 leaves the previous value.
  virtual void SetDPIX(int Value);
  virtual void SetDPIY(int Value);
  // SetDPIX then SetDPIY through the virtual calls.
  void SetDPIXY(int X, int Y) override;
  void GetDPIXY(int& X, int& Y) override {
    X = dpiX_;
    Y = dpiY_;
  }

  std::function<void(TIEView* Sender)> OnMouseEnter;
  std::function<void(TIEView* Sender)> OnMouseLeave;

  // --- image accessors (answered by descendants) ------------------------------
  virtual QImage* GetTBitmap() { return nullptr; }
  TIEBitmap* GetIEBitmap() override { return nullptr; }
  virtual TIEBitmap* GetAlphaChannel() = 0;
  virtual bool GetHasAlphaChannel() = 0;
  virtual void RemoveAlphaChannel(bool Merge) = 0;
  virtual void IncPaintLock() = 0;
  virtual int DecPaintLock() = 0;
  virtual int DecPaintLockNoUpdate() = 0;
  void NotifyImageChanged() override {}
  // The control's own canvas: paint here only from a paint event.
  QWidget* GetCanvas() { return this; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  // Paints the border inside the widget's edges (call from paintEvent).
  void PaintBorder(class QPainter& Painter);
  // Tells every listener that the view is going away, first registered
  // first, each exactly once. Descendants call it at the start of their
  // destructor, while their image still exists.
  void NotifyListenersDestroying();

 private:
  struct ListenerRecord {
    TIEBitmapListener callback;
    bool removed = false;
  };
  void RebuildBorder();

  std::vector<std::shared_ptr<ListenerRecord>> listeners_;
  TColor background_;
  TBorderStyle borderStyle_ = bsSingle;
  bool ctl3D_ = true;
  int borderRebuilds_ = 0;
  int dpiX_ = 0;
  int dpiY_ = 0;
};
