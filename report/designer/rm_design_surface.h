#pragma once
// TRMDesignerPage, the design surface: the current page of the designer at
// screen scale (one design unit is one pixel), on which the user selects,
// inserts, moves and resizes report objects with the mouse. Everything is
// drawn into a backing image of the surface's size; paintEvent copies it.
// Handles, outlines, the rubber band and the splitter line are drawn with
// XOR, the pencil line with NOT, so that a second draw erases them.
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QWidget>
#include <unordered_set>
#include <vector>

#include "report/designer/rm_designer_state.h"

class TRMDesignerForm;
class TRMPage;
class TRMRegionView;
class TRMView;

// The MIME type of a field dragged from the field window: the field
// reference as UTF-8 text (the surface accepts it on report pages only).
inline constexpr char kRMFieldMimeType[] = "application/x-rm-field";

class TRMDesignerPage : public QWidget {
  Q_OBJECT
 public:
  explicit TRMDesignerPage(QWidget* Parent);

  enum TRMCursorKind { crDefault, crCross, crPencil, crSizeNWSE, crSizeNESW, crSizeWE, crSizeNS, crHSplit };

  TRMDesignerForm* FDesigner = nullptr;
  bool MousePressed = false;
  bool HasMoved = false;
  // A button-down to swallow; Qt sends no press after a double click, so
  // nothing sets it now (kept for callers that clear it).
  bool SkipNextMouseDown = false;
  bool RubberBand = false;
  bool SelectMode = true;
  int GrabbedHandle = 0;  // 0 none, 1 TL, 2 BR, 3 TR, 4 BL, 5 L, 6 R, 7 T, 8 B
  QPoint LastPoint;
  TRMWorkRect SplitterLine;
  int SplitterBorder = 0;
  TRMView* SplitterLeft = nullptr;
  TRMView* SplitterRight = nullptr;
  int CornerObjectIndex = -1;
  QPoint SelectionOrigin{10000, 10000};
  bool FirstMove = false;
  bool CtrlAtMouseDown = false;
  bool FieldDragActive = false;
  bool PaintSuspended = false;
  TRMCursorKind CursorKind = crDefault;

  void PlaceSurface();
  // Objects after LimitIndex are not drawn but still mask what lies under
  // them; Region limits the update (nil: the whole surface).
  void RepaintObjects(int LimitIndex, const QRegion* Region);
  // The whole surface, drawn when it is next painted or its image is next
  // used: commands that each redraw the page in a row draw it once.
  void RedrawAll();
  // Area of the surface, drawn again like RedrawAll draws the whole: a
  // command that moved objects redraws where they were and where they are.
  // With the handles hidden or a button down the whole surface is drawn.
  void RedrawArea(const QRegion& Area);
  // A redraw asked for and not drawn yet (wholly or in part).
  bool RedrawPending() const { return redrawPending_; }
  // A part of a pending redraw lies in sight (in the scroll area's window):
  // the next paint draws it.
  bool RedrawPendingInSight() const { return redrawPending_ && stale_.intersects(visibleRegion()); }
  // 0 draws every object; 1 toggles the handles, 2 the outlines of the
  // selected objects.
  void DrawOverlay(int Kind);
  void ShowHandles();
  void HideHandles();
  bool HandlesShown() const { return handlesShown_; }

  void UnselectAll();
  int IndexOfLastSelected() const;
  void ComputeSelectionRect();
  void CollectSelectionRegion();
  void SortBands();
  // The state of a fresh gesture (when the window is shown).
  void Reset();
  void SetCursorKind(TRMCursorKind Kind);

  // The saved bounds of a selected object (taken by ComputeSelectionRect).
  QRect SavedBoundsOf(const TRMView* View) const;
  // Inserts an object by the pressed tool into WorkRect (the end of an
  // insertion gesture); the new object, or nil.
  TRMView* InsertByTool(bool FromFieldDrop);
  // Drops a field at (X, Y) as a field drag from the field window does; an
  // empty field inserts nothing.
  void DropField(const QPoint& At, const QString& Field);

  // The backing image with any pending redraw done.
  const QImage& BackingImage();
  // The object's clip region at design scale (Extended: 10 pixels more).
  static QRegion ClipRegionOf(TRMView* View, bool Extended);
  // What drawing the object and its handles covers on the surface.
  static QRect AreaOf(TRMView* View);

  // The grid step for both axes.
  int GridStep() const;
  // The size of a memo inserted without dragging.
  QSize DefaultObjectSize() const;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  TRMPage* Page() const;
  bool IsReportPage() const;
  void FlushPendingRedraw();
  // Draws the part of a pending redraw that Shown covers.
  void FlushPendingRedrawIn(const QRegion& Shown);
  void PaintObjects(int LimitIndex, const QRegion* Region, bool ShowHandlesAfter);
  void FillBackground(QPainter& P, const QRegion& R);
  void DrawMarginsAndColumns(QPainter& P);
  void DrawObject(QPainter& P, TRMView* View);
  void DrawHandles(QPainter& P);
  void DrawOutlines(QPainter& P);
  // XOR rectangle from (X1, Y1) to (X2, Y2), right and bottom exclusive.
  void XorFrame(QPainter& P, int X1, int Y1, int X2, int Y2, QColor Color);
  void XorWorkRect(const TRMWorkRect& R);
  void ToggleOutlines();
  void ToggleRubberLine();
  void ToggleSplitterLine();
  void FloorSnap(QPoint& Pt) const;
  QPoint PencilStart(QPoint Pt) const;
  bool DragStep(int& DX, int& DY, Qt::KeyboardModifiers Modifiers) const;
  void UpdateToolAndCursor(const QPoint& Pt);
  void DragSplitter(const QPoint& Pt, Qt::KeyboardModifiers Modifiers);
  void ResizeSelection(const QPoint& Pt, Qt::KeyboardModifiers Modifiers);
  void MoveSelection(const QPoint& Pt, Qt::KeyboardModifiers Modifiers);
  void ResizeSingle(const QPoint& Pt, Qt::KeyboardModifiers Modifiers);
  void UpdateAfterStep(const QRegion& Before);
  // The gesture's undo entry for the selection as it is now, in place of
  // the one it made before (objects that joined the gesture before
  // anything changed join the entry).
  void RecordDragUndo();
  // One move of an object by a drag step; Carrier is the region that
  // carries it, when one does.
  struct Shift {
    TRMView* View;
    int DX, DY;
    TRMRegionView* Carrier;
  };
  // What a drag step of (DX, DY) moves, each object once: every selected
  // object that may move, by its own rule; the objects a moving region
  // carries, with the region; an object's linked object, with it.
  std::vector<Shift> StepShifts(int DX, int DY) const;
  // Puts the objects of Shifts that the gesture's undo entry does not hold
  // yet into it, as they are before the step.
  void RecordShifted(const std::vector<Shift>& Shifts);
  QRegion SelectedExtendedRegion() const;
  void FinishRubberBand();
  void FinishPencil();
  void FinishMove();
  void LeaveSurface();
  void DragOverAt(const QPoint& Pt);

  QImage image_;
  bool redrawPending_ = false;
  // The part of the image a pending redraw has still to draw: a paint draws
  // only what it shows of it, the rest is drawn when shown or when the image
  // is next used.
  QRegion stale_;
  // Whether the pending redraw shows the handles (no button was down when
  // it was asked for).
  bool pendingShowsHandles_ = false;
  bool handlesShown_ = false;
  bool outlinesShown_ = false;
  // An object is being inserted: a dialog it opens (the band type, the
  // editor after the insertion) makes the mouse leave the surface, which
  // must not move or draw the insertion outline meanwhile.
  bool inserting_ = false;
  QPoint dragStart_;
  // The gesture's undo entry is the newest of the undo list.
  bool dragUndoRecorded_ = false;
  // The objects the gesture's undo entry was asked to hold.
  std::unordered_set<const TRMView*> dragRecorded_;
  struct SavedBounds {
    TRMView* View;
    QRect Bounds;
  };
  std::vector<SavedBounds> saved_;
};
