#pragma once
// TDorozUvView: the image library's single-image view. It owns a stack of
// layers whose current one holds the shown TIEBitmap, and draws them zoomed,
// scrolled and centred over a styled background into a back buffer that is
// rebuilt only when marked dirty and otherwise just copied. It keeps one
// selection (polygons in bitmap coordinates and the mask filled from them),
// lets the mouse zoom, scroll, select, move and resize layers, and creates its
// I/O component on first request.
//
// Coordinates: "client" coordinates are relative to the client area (inside
// the border, without the scroll bars); "bitmap" coordinates are pixels of
// the current image. Zoom is in percent.
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "image/core/dorozuv_proc.h"
#include "image/core/ie_bitmap.h"
#include "image/core/ie_dib_bitmap.h"
#include "image/core/ie_mask.h"
#include "image/view/ie_transition_effects.h"
#include "image/view/ie_view.h"
#include "image/view/view_cursors.h"

class QScrollBar;
class TStream;
class TMemoryStream;
class TDorozUvIO;

enum TScrollStyle { ssNone = 0, ssHorizontal = 1, ssVertical = 2, ssBoth = 3 };

enum TIEMouseInteractItem {
  miZoom = 0,
  miScroll,
  miSelect,
  miSelectPolygon,
  miSelectCircle,
  miSelectZoom,
  miSelectMagicWand,
  miSelectLasso,
  miMoveLayers,
  miResizeLayers
};
// Set of TIEMouseInteractItem: bit n for item n.
using TIEMouseInteract = uint16_t;
constexpr TIEMouseInteract IEMI(TIEMouseInteractItem i) { return TIEMouseInteract(1u << i); }
template <class... T>
constexpr TIEMouseInteract IEMI(TIEMouseInteractItem i, T... rest) {
  return TIEMouseInteract(IEMI(i) | IEMI(rest...));
}

enum TIEBackgroundStyle {
  iebsSolid = 0,
  iebsHorizontal,
  iebsVertical,
  iebsFDiagonal,
  iebsBDiagonal,
  iebsCross,
  iebsDiagCross,
  iebsChessboard,
  iebsDiagonals,
  iebsCropped,
  iebsCropShadow,
  iebsGradient
};

enum TIESelectionOption {
  iesoAnimated = 0,
  iesoSizeable,
  iesoMoveable,
  iesoFilled,
  iesoCutBorders,
  iesoMarkOuter,
  iesoCanScroll
};
using TIESelectionOptions = uint8_t;
constexpr TIESelectionOptions IESO(TIESelectionOption o) { return TIESelectionOptions(1u << o); }

enum TIESelectionBase { iesbClientArea = 0, iesbBitmap = 1 };

// 0 none, 1 top-left, 2 top-right, 3 bottom-right, 4 bottom-left, 5 left
// middle, 6 right middle, 7 top middle, 8 bottom middle.
using TIEGrip = int;

// 0 picked with the mouse, 1 move ended, 2 resize ended, 3 being moved,
// 4 being resized.
using TIELayerEvent = int;

enum TBrushStyle { bsSolid = 0, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

// Window messages of the view, kept as numbers: an asynchronous I/O job asks
// for an update (8024); the capture object reports a new frame (8025) or a
// graph event (8026).
inline constexpr int IEM_UPDATE = 8024;
inline constexpr int IEM_NEWFRAME = 8025;
inline constexpr int IEM_EVENT = 8026;

// What a sender of frame messages shares with the views it posts to: the
// view checks it on arrival and drops the message when the sender was
// disconnected or freed meanwhile. The sender clears Connected before it
// disconnects and drops its shared_ptr when it is freed.
struct TIEMessageSender {
  std::atomic<bool> Connected{true};
};

// A host colour with a system colour resolved, red in bits 0-7.
inline TColor IEPlainColor(TRGB c) { return TColor(c.r | (c.g << 8) | (c.b << 16)); }

// X (and Y) of the pair that separates sub-polygons of a selection.
inline constexpr int IESelectionSeparator = 0xFFFFF;

struct TIEScrollBarParams {
  int LineAmount = -1;
  int PageAmount = -1;
  bool TrackThumb = true;
};

struct TIEMouseWheelParams {
  bool ReverseWheel = false;
  int WheelAction = 2;    // 0 none, 1 scroll, 2 zoom
  int WheelStepKind = 1;  // 0 absolute, 1 percentage
  int WheelStep = 8;
  int WheelZoomAtPointer = 0;  // 0 keep the view centre, 1 zoom at the mouse
};

// Scroll-bar request codes (line, page, thumb, ends).
enum TIEScrollCode {
  sbLineUp = 0,
  sbLineDown = 1,
  sbPageUp = 2,
  sbPageDown = 3,
  sbThumbPosition = 4,
  sbThumbTrack = 5,
  sbTop = 6,
  sbBottom = 7,
  sbEndScroll = 8
};

class TIELayer {
 public:
  // Share: the layer takes Source as its bitmap. Otherwise it gets a new
  // bitmap of the source's size, format and storage, with cleared pixels.
  TIELayer(std::unique_ptr<TIEBitmap> Shared);
  explicit TIELayer(TIEBitmap& Source);
  ~TIELayer();

  int Width = 0;   // displayed width in bitmap pixels; 0 = the bitmap's
  int Height = 0;  // displayed height; 0 = the bitmap's
  TIEBitmap* Bitmap() const { return bitmap_.get(); }
  bool Visible = true;
  bool ShowFrame = true;
  int Opacity = 255;
  int Left = 0;
  int Top = 0;
  QRect ClientRect;  // client rectangle at the last unaligned draw (inclusive)
  bool ClipToImage = false;
  bool Locked = false;
  bool Magnifier = false;
  double MagnifyFactor = 2.0;
  uint8_t MagnifierShape = 0;  // 0 rectangle, 1 ellipse
  uint8_t BlendMode = 0;

  int ShownWidth() { return Width > 0 ? Width : bitmap_->Width(); }
  int ShownHeight() { return Height > 0 ? Height : bitmap_->Height(); }

 private:
  std::unique_ptr<TIEBitmap> bitmap_;
};

class TDorozUvView : public TIEView, public TIEProcView {
  Q_OBJECT

 public:
  explicit TDorozUvView(QWidget* Owner = nullptr);
  ~TDorozUvView() override;

  // --- image ------------------------------------------------------------------
  TIEBitmap* GetIEBitmap() override { return bitmap_; }
  TIEBitmap* IEBitmap() { return bitmap_; }
  TIETransitionEffects* TransitionEffects() { return transition_.get(); }
  QImage* GetTBitmap() override;
  TIEBitmap* GetAlphaChannel() override { return bitmap_->GetAlphaChannel(); }
  bool GetHasAlphaChannel() override { return bitmap_->HasAlphaChannel(); }
  void RemoveAlphaChannel(bool Merge) override;
  bool IsEmpty();
  // Fills the image with Background, drops its alpha channel and updates.
  void ClearImage();
  // nullptr: ClearImage. Another view: its image, background and DPI. A
  // QImage: its pixels, as 1 bit or 24 bits.
  void Assign(TDorozUvView* Source);
  void Assign(const QImage& Source);
  TDorozUvIO* GetIO();
  // The processing component, created on first call (owned by the view,
  // attached to it, with the view's OnProgress).
  TDorozUvProc* GetProc();

  // --- what the processing component uses -------------------------------------
  TProcListenerHandle AddProcListener(std::function<void(bool Destroying)> Callback) override;
  void RemoveProcListener(TProcListenerHandle Handle) override { RemoveBitmapListener(Handle); }
  TIEBitmap* ProcIEBitmap() override { return GetIEBitmap(); }
  QImage* ProcTBitmap() override { return GetTBitmap(); }
  TColor ProcBackground() override { return Background(); }
  void SetProcBackground(TColor Color) override { SetBackground(Color); }
  void ProcImageChanged() override;
  TIEMask* ProcSelectionMask() override { return mask_.get(); }
  bool ProcHasSelection() override { return HasSelection(); }
  std::vector<QPoint> ProcSelectionPoints() override { return GetSelectionPoints(); }
  void ProcSaveSelection(TStream& Stream) override { SaveSelectionToStream(Stream); }
  bool ProcLoadSelection(TStream& Stream) override { return LoadSelectionFromStream(Stream); }

  // --- update and paint -------------------------------------------------------
  void Update() override;
  void NotifyImageChanged() override;
  void IncPaintLock() override { ++paintLock_; }
  int DecPaintLock() override;
  int DecPaintLockNoUpdate() override;
  int PaintLock() const { return paintLock_; }
  // Repaints now when the view is visible.
  void Paint();
  // The back buffer as last built (client size, Format_BGR888).
  const QImage& BackBuffer() const { return backBuffer_; }
  // Times the back buffer was rebuilt.
  int BackBufferBuilds() const { return backBufferBuilds_; }
  // Posts a view message (IEM_UPDATE, IEM_NEWFRAME, IEM_EVENT) from any
  // thread. Messages still queued when the view is destroyed are dropped.
  static void PostViewMessage(TDorozUvView* View, int Message, std::weak_ptr<TIEMessageSender> Sender = {});
  // An I/O job changed the image: IEM_UPDATE, then the image-changed
  // notification, both on the view's thread.
  void PostJobUpdate() override;

  // --- properties -------------------------------------------------------------
  void SetBackground(TColor Color) override;
  bool LegacyBitmap() const { return legacyBitmap_; }
  void SetLegacyBitmap(bool Value);
  bool DoubleBuffer = true;
  TResampleFilter ZoomFilter() const { return zoomFilter_; }
  void SetZoomFilter(TResampleFilter Value);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle Value);
  bool Center() const { return center_; }
  void SetCenter(bool Value);
  TIEMouseInteract MouseInteract() const { return mouseInteract_; }
  void SetMouseInteract(TIEMouseInteract Value);
  bool AutoFit() const { return autoFit_; }
  void SetAutoFit(bool Value);
  bool AutoStretch() const { return autoStretch_; }
  void SetAutoStretch(bool Value);
  bool AutoShrink() const { return autoShrink_; }
  void SetAutoShrink(bool Value);
  TIEBackgroundStyle BackgroundStyle() const { return backgroundStyle_; }
  void SetBackgroundStyle(TIEBackgroundStyle Value);
  bool DelayZoomFilter = false;
  bool EnableAlphaChannel() const { return enableAlphaChannel_; }
  void SetEnableAlphaChannel(bool Value);
  bool DrawVersion() const { return drawVersion_; }
  void SetDrawVersion(bool Value);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor Value);
  // The cursor shown at the moment (the view's own or a temporary one).
  TCursor ShownCursor() const { return shownCursor_; }

  TColor GradientColor2 = 0xFF0000;  // blue
  int CheckerCellSize = 16;
  TBrushStyle CheckerBrushStyle = bsSolid;
  bool PixelGrid = false;
  bool ForceDrawDib = false;
  bool KeepDisabledScrollBars = false;
  TIEScrollBarParams HScrollBarParams;
  TIEScrollBarParams VScrollBarParams;
  TIEMouseWheelParams MouseWheelParams;

  // --- events -----------------------------------------------------------------
  std::function<void(TDorozUvView* Sender, int Change)> OnViewChange;  // 1 zoom, 0 scroll
  std::function<void(TDorozUvView* Sender)> OnImageChange;
  std::function<void(TDorozUvView* Sender)> OnPaint;
  std::function<void(TDorozUvView* Sender, double& NewZoom)> OnZoomIn;
  std::function<void(TDorozUvView* Sender, double& NewZoom)> OnZoomOut;
  std::function<void(TDorozUvView* Sender)> OnDrawBackBuffer;
  std::function<void(TDorozUvView* Sender, int Layer, TIELayerEvent Event)> OnLayerNotify;
  std::function<void(TDorozUvView* Sender)> OnDShowNewFrame;
  std::function<void(TDorozUvView* Sender)> OnDShowEvent;
  TIEProgressEvent OnProgress() const { return onProgress_; }
  void SetOnProgress(TIEProgressEvent Value);

  // --- zoom and scrolling -------------------------------------------------------
  double Zoom() const { return zoom_; }
  // Ignored unless positive, finite, different from the current zoom and
  // small enough for the zoomed image to fit 32-bit coordinates.
  void SetZoom(double Value);
  void ZoomAtPoint(int X, int Y, double NewZoom);
  void FitImage();
  // The zoom FitImage would choose.
  double GetFitZoom();
  int ScrollX() const { return scrollX_; }
  int ScrollY() const { return scrollY_; }
  void SetScrollX(int Value) { ScrollTo(Value, scrollY_); }
  void SetScrollY(int Value) { ScrollTo(scrollX_, Value); }
  void ScrollTo(int X, int Y);
  void GetScrollLimits(int& MaxX, int& MaxY);
  // Scroll-bar requests as the bars send them (Pos: thumb position 0..65535).
  void ScrollBarMessage(bool Vertical, TIEScrollCode Code, int Pos);
  QScrollBar* HorzScrollBar() const { return hBar_; }
  QScrollBar* VertScrollBar() const { return vBar_; }
  double ScrollScaleX() const { return scaleX_; }
  double ScrollScaleY() const { return scaleY_; }

  // --- coordinates --------------------------------------------------------------
  int ClientToBitmapX(int X);
  int ClientToBitmapY(int Y);
  int BitmapToClientX(int X);
  int BitmapToClientY(int Y);
  int ImageAreaLeft() const { return imageAreaLeft_; }
  int ImageAreaTop() const { return imageAreaTop_; }
  int ZoomedWidth() const { return zoomedWidth_; }
  int ZoomedHeight() const { return zoomedHeight_; }
  int ExtentX() const { return extentX_; }
  int ExtentY() const { return extentY_; }
  int GetViewWidth();
  int GetViewHeight();
  // Client area origin in widget coordinates (inside the border).
  QPoint ClientOrigin() const;
  QPoint WidgetToClient(QPoint P) const { return P - ClientOrigin(); }
  QPoint ClientToWidget(QPoint P) const { return P + ClientOrigin(); }
  // Number of Update rounds of the last Update (1 normally, at most 3).
  int LastUpdateRounds() const { return lastUpdateRounds_; }

  // --- layers -------------------------------------------------------------------
  // Size of the image the view shows: layer 0's, whichever layer is current
  // (all layers have it while AlignLayers is on).
  int ImageWidth() const { return layers_[0]->Bitmap()->Width(); }
  int ImageHeight() const { return layers_[0]->Bitmap()->Height(); }
  int LayersCount() const { return static_cast<int>(layers_.size()); }
  // ERangeError for an index outside the list.
  TIELayer* GetLayer(int Index);
  TIELayer* CurrentLayer() { return layers_[size_t(layersCurrent_)].get(); }
  int LayersCurrent() const { return layersCurrent_; }
  int AddLayer();
  void RemoveLayer(int Index);
  void SelectLayer(int Index);
  bool AlignLayers() const { return alignLayers_; }
  void SetAlignLayers(bool Value);
  bool ShowAllLayerFrames = false;
  // Layer under the client point, from the top; -1 when none.
  int FindLayerAt(int X, int Y);
  // Grip of the current layer under the client point; 0 when none.
  TIEGrip FindLayerGrip(int X, int Y);

  // --- selection ----------------------------------------------------------------
  bool HasSelection() const { return hasSelection_; }
  TIESelectionOptions SelectionOptions() const { return selectionOptions_; }
  void SetSelectionOptions(TIESelectionOptions Value);
  TIESelectionBase SelectionBase = iesbClientArea;
  int MaskBitDepth = 1;
  int MaskFillValue = 1;
  TColor OutlineColor1() const { return outlineColor1_; }
  TColor OutlineColor2() const { return outlineColor2_; }
  void SetOutlineColor1(TColor c) { outlineColor1_ = c; }
  void SetOutlineColor2(TColor c) { outlineColor2_ = c; }
  TColor HandlePenColor = 0;
  TColor HandleFillColor = 0xFFFFFF;
  TBrushStyle HandleBrushStyle = bsSolid;
  int HandleHalfSize = 5;
  bool EdgeHandles = true;
  bool AllowAdditiveSelection = true;
  bool SelectionConstrained = false;
  double ConstrainRatio = -1.0;
  int ConstrainWidth = 100;
  int ConstrainHeight = 100;
  bool DelayOutline = true;
  int WandTolerance = 15;
  int WandMode = 0;
  bool WandGrow = false;

  void SelectRectangle(int X1, int Y1, int X2, int Y2, int Op);
  void AddSelectionPoint(int X, int Y);
  void ApplySelectionPolygon();
  void ClearSelection();
  void MoveSelection(int DX, int DY);
  void ZoomSelection();
  const std::vector<QPoint>& GetSelectionPoints() const { return polygon_.points; }
  int GetSelectionPointCount() const { return static_cast<int>(polygon_.points.size()); }
  bool SelectionIsRectangular() const;
  int SelectionLeft();
  int SelectionTop();
  int SelectionRight();
  int SelectionBottom();
  TIEMask& SelectionMask() { return *mask_; }
  void SaveSelectionToStream(TStream& Stream);
  // False, with nothing changed, for a snapshot of another image size or one
  // that is short or damaged.
  bool LoadSelectionFromStream(TStream& Stream);
  void PushSelection();
  bool PopSelection();
  int SelectionStackSize() const { return static_cast<int>(snapshots_.size()); }
  // Grip of the selection under the client point (rectangular selections).
  TIEGrip FindSelectionGrip(int X, int Y);
  // The grip being dragged (0 when none).
  TIEGrip DraggedSelectionGrip() const { return selGrip_; }
  bool PolygonOpen() const { return polygonOpen_; }
  // Animation counter of the marching ants.
  int AnimationCounter() const { return animCounter_; }
  bool SelectionTimerActive() const;
  int FilterDelay() const { return filterDelay_; }
  int OutlineDelay() const { return outlineDelay_; }
  // One tick of the selection timer (the timer calls it every 210 ms).
  void SelectionTimerTick();

  std::function<void(TDorozUvView* Sender)> OnSelectionChange;
  std::function<void(TDorozUvView* Sender)> OnSelectionChanging;
  std::function<void(TDorozUvView* Sender)> OnBeforeSelectionChange;
  std::function<void(TDorozUvView* Sender)> OnMouseInSel;
  std::function<void(TDorozUvView* Sender, TIEGrip Grip)> OnMouseInResizingGrip;

  // The text of the DrawVersion banner.
  static const char* VersionText();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Polygon {
    std::vector<QPoint> points;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool visible = false;
    bool animated = true;
    bool grips = true;
    int animPhase = 0;
  };
  enum class Drag { None, Rectangle, Circle, Grip, Move, Scroll, Layer, LayerGrip };

  // update, zoom and scroll
  bool UpdateRound();
  void ComputeAutoZoom();
  void SetZoomKeepCentre(double NewZoom);
  void UpdateViewRects();
  void UpdateImageExtent();
  void PrepareZoomTables();
  int ScreenToImage(int64_t A) const;
  int ImageToScreen(int64_t B) const;
  void ComputeScrollLimits(int& MaxX, int& MaxY);
  void PlaceScrollBars();
  void SyncScrollBarPositions();
  void DoViewChange(int Change);
  bool ZoomFits(double NewZoom);
  void StartDelays();
  int ScrollStep(bool Vertical, int Amount);
  void ApplyShownCursor(TCursor Cursor);
  void MouseZoomStep(bool In, QPoint ClientPos);
  QPoint ClampToImageArea(QPoint P);
  void AutoScroll(QPoint& P);
  void HandleViewMessage(int Message, const std::weak_ptr<TIEMessageSender>& Sender);

  // painting
  void RebuildBackBuffer();
  void DrawLayers();
  void PaintBackground(QImage& Target);
  bool BackgroundHidden(TIELayer& First);
  void RefreshMagnifier(TIELayer& Layer);
  void DrawLayerFrame(QImage& Target, TIELayer& Layer, bool Current);
  void DrawPixelGrid(QImage& Target);
  void DrawSelection(class QPainter& Painter);
  void DrawDashedLine(class QPainter& Painter, QPoint A, QPoint B, int& Phase);
  void DrawBanner(class QPainter& Painter);

  // layers
  void SyncLayers();
  void LayerMousePress(QPoint ClientPos);
  void LayerMouseMove(QPoint ClientPos);
  void LayerMouseRelease();
  void ResizeLayerByGrip(TIELayer& L, int DX, int DY, QPoint BitmapPos);
  void LayerHoverCursor(QPoint ClientPos);
  // The sizing cursor of a grip; false for no grip.
  bool ShowGripCursor(TIEGrip Grip);

  // selection
  bool SelectionBusy() const;
  void AddPolygonPoint(int X, int Y);
  void AddSeparator();
  void RemoveLastSubPolygon();
  void CloseOpenPolygon();
  void ClearPolygon();
  void MakeRectangle(int X1, int Y1, int X2, int Y2, int Op, bool Constrain);
  void FixedRectangleAt(QPoint Centre, int Op);
  void MakeCircle(QPoint Press, QPoint Now, bool Additive, bool Constrain);
  bool MoveTest(QPoint ClientPos, Qt::KeyboardModifiers Mods);
  void ResizeSelectionByGrip(int C, int D, bool Constrain);
  void SelectionMousePress(QMouseEvent* event, QPoint P);
  void SelectionMouseMove(QMouseEvent* event, QPoint P);
  void SelectionMouseRelease(QMouseEvent* event, QPoint P);
  void SelectionHover(QPoint P, Qt::KeyboardModifiers Mods);
  void CloseAndApplyPolygon(bool Additive);
  void FinishSelectionDrag(bool Additive);
  // The magic wand at bitmap point B (WandMode, WandTolerance, WandGrow).
  void RunMagicWand(QPoint B, bool Additive);
  void RebuildMaskFromPolygon(bool Additive);
  void ResetMaskForImage();
  QPoint ToBitmap(QPoint ClientPos);

  std::vector<std::unique_ptr<TIELayer>> layers_;
  int layersCurrent_ = 0;
  TIEBitmap* bitmap_ = nullptr;
  bool alignLayers_ = true;
  bool legacyBitmap_ = true;
  bool constructing_ = true;

  TResampleFilter zoomFilter_ = rfNone;
  TResampleFilter savedZoomFilter_ = rfNone;
  TScrollStyle scrollBars_ = ssBoth;
  bool center_ = true;
  TIEMouseInteract mouseInteract_ = 0;
  bool autoFit_ = false, autoStretch_ = false, autoShrink_ = false;
  TIEBackgroundStyle backgroundStyle_ = iebsSolid;
  bool enableAlphaChannel_ = false;
  bool drawVersion_ = false;
  TCursor cursor_ = crIECross;
  TCursor shownCursor_ = crIECross;
  TCursor savedCursor_ = crIECross;
  TIEProgressEvent onProgress_;
  TDorozUvIO* io_ = nullptr;
  TDorozUvProc* proc_ = nullptr;

  double zoom_ = 100, zoomD100_ = 1, zoomInv_ = 1;
  int scrollX_ = 0, scrollY_ = 0;
  int imageAreaLeft_ = 0, imageAreaTop_ = 0;
  int zoomedWidth_ = 0, zoomedHeight_ = 0;
  int extentX_ = 0, extentY_ = 0;
  int srcX_ = 0, srcY_ = 0, srcW_ = 0, srcH_ = 0;
  int destW_ = 0, destH_ = 0;
  int paintLock_ = 0;
  double scaleX_ = 1, scaleY_ = 1;
  int filterDelay_ = 0, outlineDelay_ = 0;
  int lastUpdateRounds_ = 0;
  int seenWidth_ = -1, seenHeight_ = -1;

  std::vector<int> colMap_, rowMap_;  // screen column (row) to bitmap column (row)
  QImage backBuffer_;
  QImage spare_;       // the buffer the next rebuild draws into
  QImage screenCopy_;  // the back buffer in the screen's 32-bit format
  bool backBufferDirty_ = true;
  bool nextPaintFull_ = true;
  int backBufferBuilds_ = 0;
  TIEDrawDibHandle drawDib_ = nullptr;
  QScrollBar* hBar_ = nullptr;
  QScrollBar* vBar_ = nullptr;
  bool placingBars_ = false;
  QTimer selectionTimer_;
  std::unique_ptr<TIETransitionEffects> transition_;  // idle: created, stopped and freed

  // mouse
  Drag drag_ = Drag::None;
  QPoint pressPos_, lastPos_, prevPos_, rawPressPos_;
  int pressScrollX_ = 0, pressScrollY_ = 0;
  bool leftDown_ = false;
  TIESelectionBase savedSelectionBase_ = iesbClientArea;
  bool pressHandled_ = false;
  bool autoScrolling_ = false;
  QPoint mousePos_;

  // layers being moved or resized
  int movingLayer_ = -1;
  TIEGrip layerGrip_ = 0;

  // selection
  Polygon polygon_;
  std::unique_ptr<TIEMask> mask_;
  std::vector<std::unique_ptr<TMemoryStream>> snapshots_;
  bool hasSelection_ = false;
  bool polygonOpen_ = false;
  bool lasso_ = false;
  bool moved_ = false;
  TIEGrip selGrip_ = 0;
  int selGripBox_[4] = {0, 0, 0, 0};
  size_t additiveStart_ = 0;  // first pair of the sub-polygon added in this drag
  bool dragAdditive_ = false;
  bool zoomToolActive_ = false;
  TIESelectionOptions selectionOptions_ =
      IESO(iesoAnimated) | IESO(iesoSizeable) | IESO(iesoMoveable) | IESO(iesoCanScroll);
  TColor outlineColor1_ = 0;
  TColor outlineColor2_ = 0xFFFFFF;
  int animCounter_ = 0;
};
