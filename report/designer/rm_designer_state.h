#pragma once
// State the designer window, its design surface and its editors share (one
// instance per process), the designer clipboard and the designer unit's
// start-up and shut-down.
#include <QRect>
#include <QRegion>
#include <QString>
#include <memory>
#include <vector>

#include "platform/base/stream.h"
#include "platform/core/color.h"

class TRMView;

// A rectangle as the designer's gestures keep it: the right and bottom
// edges are coordinates (a point rectangle has Left == Right), not extents.
struct TRMWorkRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool IsPoint() const { return Left == Right && Top == Bottom; }
  // Left <= Right and Top <= Bottom.
  TRMWorkRect Normalized() const;
  bool operator==(const TRMWorkRect&) const = default;
};

// Number of objects of the current page whose selected flag is set.
extern int SelectionCount;
// The rectangle of the current gesture (rubber band, insertion outline,
// pencil line, or the bounds of a multi-selection) and its value at the
// start of the gesture.
extern TRMWorkRect WorkRect;
extern TRMWorkRect SavedWorkRect;
// WorkRect holds the bounds of a multi-selection.
extern bool SelectionRectValid;
// The selected objects' extended clip regions, taken at the start of a drag.
extern QRegion SelectionRegion;
// Set at a button-down; the first effective drag step clears it.
extern bool DragStartPending;
// The object clicked when it became the only selected one.
extern TRMView* SelectionAnchor;
// Shift was held when an insertion tool was pressed: it stays down.
extern bool KeepTool;
// The status position box shows WorkRect instead of the selected object.
extern bool StatusShowsWorkRect;
// While set, toolbar change handlers do nothing.
extern bool UpdatingToolbars;
// While set, the inspector is not refilled.
extern bool InspectorRefreshSuppressed;
// The last page-setup dialog was confirmed.
extern bool PageSetupAccepted;

// Values the next inserted object gets.
extern quint16 NewObjectFrameSides;  // 15: all four lines
extern double NewObjectFrameWidth;
extern double NewLineWidth;
extern TColor NewObjectFrameColor;
extern TColor NewObjectFillColor;
extern QString NewMemoFontName;
extern int NewMemoFontSize;
extern TColor NewMemoFontColor;
extern quint8 NewMemoFontStyle;
extern int NewMemoCharset;
extern int NewMemoAlignment;

// The designer clipboard: one stream per copied object, each holding the
// type code (RMWriteByte), the class name (RMWriteString) and the view
// record (TRMView::SaveToStream). Made on first use.
using TRMClipboardList = std::vector<std::unique_ptr<TMemoryStream>>;
TRMClipboardList& RMDesignerClipboard();
bool RMDesignerClipboardEmpty();
// Writes one object in the clipboard layout.
std::unique_ptr<TMemoryStream> RMWriteClipboardEntry(TRMView& View);
// Reads one entry back into a new object (EReadError or the factory's error
// on damage); the object keeps its stored name.
std::unique_ptr<TRMView> RMReadClipboardEntry(TMemoryStream& Stream);

// The designer unit's start-up: TRMDesignerForm becomes the engine's
// designer class and the new-object defaults are set. The application's
// start-up calls it once; a program that does not stays without designer.
void RMRegisterDesigner();
// The unit's shut-down: frees the clipboard and undoes the registration.
void RMUnregisterDesigner();
