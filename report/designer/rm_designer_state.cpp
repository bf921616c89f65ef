/*
 * Defines the state the designer's parts share and manages the clipboard's lifetime.
 * RMRegisterDesigner installs the factory that creates designer windows and resets new-object
 * defaults; RMUnregisterDesigner removes the factory and frees the clipboard. Clipboard entries
 * are written and read by a matching pair of functions, so their layouts must change together.
 */
#include "report/designer/rm_designer_state.h"

#include "report/designer/rm_designer_form.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_view.h"
#include "report/model/rm_view_record.h"

TRMWorkRect TRMWorkRect::Normalized() const {
  TRMWorkRect r = *this;
  // Each axis is swapped on its own: Left 50, Right 10 becomes 10, 50 while Top and Bottom stay.
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  return r;
}

int SelectionCount = 0;
TRMWorkRect WorkRect;
TRMWorkRect SavedWorkRect;
bool SelectionRectValid = false;
QRegion SelectionRegion;
bool DragStartPending = false;
TRMView* SelectionAnchor = nullptr;
bool KeepTool = false;
bool StatusShowsWorkRect = false;
bool UpdatingToolbars = false;
bool InspectorRefreshSuppressed = false;
bool PageSetupAccepted = false;

quint16 NewObjectFrameSides = 15;
double NewObjectFrameWidth = 1.0;
double NewLineWidth = 2.0;
TColor NewObjectFrameColor = 0;
TColor NewObjectFillColor = clNone;
QString NewMemoFontName;
int NewMemoFontSize = 10;
TColor NewMemoFontColor = 0;
quint8 NewMemoFontStyle = 0;
int NewMemoCharset = 134;
int NewMemoAlignment = 0;

namespace {

std::unique_ptr<TRMClipboardList>& ClipboardHolder() {
  static std::unique_ptr<TRMClipboardList> list;
  return list;
}

}  // namespace

TRMClipboardList& RMDesignerClipboard() {
  auto& holder = ClipboardHolder();
  if (!holder) holder = std::make_unique<TRMClipboardList>();
  return *holder;
}

bool RMDesignerClipboardEmpty() {
  const auto& holder = ClipboardHolder();
  // Asks the holder directly, so a mere test does not create the list.
  return !holder || holder->empty();
}

std::unique_ptr<TMemoryStream> RMWriteClipboardEntry(TRMView& View) {
  auto stream = std::make_unique<TMemoryStream>();
  RMWriteViewWithType(*stream, View, true);
  return stream;
}

std::unique_ptr<TRMView> RMReadClipboardEntry(TMemoryStream& Stream) {
  // Rewinding lets the same entry be read again for repeated pastes.
  Stream.SetPosition(0);
  return RMReadViewWithType(Stream, false, true);
}

void RMRegisterDesigner() {
  RMDesignerClass = [](bool FullMode) -> TRMReportDesigner* { return new TRMDesignerForm(FullMode); };
  // Registering again restores these values, but NewMemoFontName and NewMemoFontSize keep theirs.
  NewObjectFrameSides = 15;
  NewObjectFrameWidth = 1.0;
  NewLineWidth = 2.0;
  NewObjectFrameColor = 0;
  NewObjectFillColor = clNone;
  NewMemoFontColor = 0;
  NewMemoFontStyle = 0;
  NewMemoAlignment = 0;
  // Replaces the initial 134; toInt gives 0 if the text is not a number.
  NewMemoCharset = RMLocalizedString(47337).toInt();
  StatusShowsWorkRect = false;
}

void RMUnregisterDesigner() {
  RMDesignerClass = nullptr;
  // References from RMDesignerClipboard dangle after this; a later call makes a new, empty list.
  ClipboardHolder().reset();
}
