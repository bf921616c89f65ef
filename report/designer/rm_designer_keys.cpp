// The designer window's formatting toolbars, line-style panel and keys.
//
// Toolbar tags (the control's "Tag" property):
//   1..4   top, left, bottom, right frame line shown
//   5      fill colour              6  frame width (edtFrameWidth, Ctrl+digit)
//   7, 8   font name, font size     9, 10, 18  bold, italic, underline
//   11, 12, 13, 22  horizontal alignment left, right, centre, justify
//   14     vertical text            17  font colour       19  frame colour
//   20, 21 all lines, no lines      25..29  line style 0..4   30  double line
//   31, 32, 33  vertical layout top, centre, bottom
// Memo-only tags act on memos; the frame tags on every selected object but
// bands. Each also sets the look of the next inserted object.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <limits>

#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_insp_form.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_report.h"

namespace {

// Turns toolbar clicks, combo choices, typed widths and keys into changes on the current page's
// selected objects. ConnectFormatting ties the controls to ApplyFormatting through numeric tags,
// and ApplyFormatting reads the new value back from the control, so the Ctrl shortcuts in
// DesignerKeyDown set or click that control first. Arrow keys go to NudgeSelection or
// SelectNeighbour instead. ApplyFormatting and NudgeSelection collect SelectionRegion before they
// change anything and hand it to the repaint afterwards.
constexpr int kBandTypeCode = 2;
constexpr int kLineTypeCode = 4;
// Page Up and Page Down scroll the page by this many pixels.
constexpr int kPageScrollStep = 200;
// Objects the neighbour search scores at or above this are out of reach.
constexpr qint64 kNoNeighbour = 10000;
// Pixels the line-style panel opens below its button.
constexpr int kLinePanelOffset = 26;
// Style-byte bits of the bold, italic and underline buttons.
constexpr int kStyleBold = 2, kStyleItalic = 1, kStyleUnderline = 4;
// Lies above the bits that styles 0 to 4 use, so toggling it leaves the style itself unchanged.
constexpr int kDoubleLine = 0x10;

bool IsBand(const TRMView* V) { return V->TypeCode == kBandTypeCode; }

// A frame width as the user types it: digits with at most one decimal part
// ("," or "."); nothing else, no sign, no half-typed "2.".
bool ParseFrameWidth(const QString& Text, double& Width) {
  // Static, so the pattern is built once. It accepts "2" and "1,5" but refuses ".5", "2." and
  // "-1".
  static const QRegularExpression number(QStringLiteral("^[0-9]{1,6}([.,][0-9]{1,6})?$"));
  if (!number.match(Text.trimmed()).hasMatch()) return false;
  QString t = Text.trimmed();
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  Width = t.toDouble(&ok);
  return ok;
}

// The order is left, top, right, bottom, which differs from the order of tags 1 to 4, so don't
// index this array by tag. The pointers lead into the view and last as long as it does.
std::array<TRMFrameLine*, 4> Lines(TRMView* V) { return {&V->LeftLine, &V->TopLine, &V->RightLine, &V->BottomLine}; }

// Whether a font is shown in the family of that name: its own or the one
// standing in for it.
bool ShownInFamily(const QFont& Font, const QString& Family) {
  return Family == Font.family() || Family == QFontInfo(Font).family();
}

// Summed in 64 bits, so an edge beyond the 32-bit range does not overflow.
qint64 Right(const TRMView* V) { return qint64(V->Left) + V->Width; }
qint64 Bottom(const TRMView* V) { return qint64(V->Top) + V->Height; }

}  // namespace

// To be called once: a second call would connect the controls again, and a toggle such as tag 30
// would then undo itself on each click.
void TRMDesignerForm::ConnectFormatting() {
  auto onClick = [this](QToolButton* B) {
    // The tag is read at the click, not here, so it may be set after the connection is made.
    connect(B, &QToolButton::clicked, this, [this, B] { ApplyFormatting(B->property("Tag").toInt()); });
  };
  for (QToolButton* b : {btnUnderline, btnItalic, btnBold, btnNoFrame, btnAllFrame}) onClick(b);
  for (QToolButton* b : FrameLineButtons) onClick(b);
  const std::pair<QAction*, int> alignments[] = {
      {btnTextAlignLeft, 11}, {btnTextAlignRight, 12}, {btnTextAlignCenter, 13},  {btnFont90, 14},
      {btnTextAlignH, 22},    {btnTextAlignTop, 31},   {btnTextAlignVCenter, 32}, {btnTextAlignBottom, 33}};
  for (const auto& [action, tag] : alignments) {
    action->setCheckable(true);
    action->setProperty("Tag", tag);
    // The tag is copied by an init capture because a plain capture of a structured binding is not
    // allowed before C++20. The triggered signal does not fire on setChecked, so setting the
    // action's state from code applies nothing.
    connect(action, &QAction::triggered, this, [this, tag = tag] { ApplyFormatting(tag); });
  }
  for (TRMColorPickerButton* picker : {FontColorPicker, FillColorPicker, FrameColorPicker})
    picker->OnColorChange = [this](QObject* Sender) { ApplyFormatting(Sender->property("Tag").toInt()); };
  connect(FontNameCombo, &QComboBox::activated, this, [this] { ApplyFormatting(7); });
  connect(FontSizeCombo, &QComboBox::activated, this, [this] { ApplyFormatting(8); });
  edtFrameWidth->setProperty("Tag", 6);
  // textEdited fires for typing but not for setText, which is why the Ctrl+digit shortcut has to
  // call ApplyFormatting itself.
  connect(edtFrameWidth, &QLineEdit::textEdited, this, [this] { ApplyFormatting(6); });
  for (QToolButton* b : LineStyleButtons)
    connect(b, &QToolButton::clicked, this, [this, b] {
      LinePanel->hide();
      ApplyFormatting(b->property("Tag").toInt());
    });
  connect(btnSetFrameStyle, &QAction::triggered, this, &TRMDesignerForm::ToggleLinePanel);
}

void TRMDesignerForm::ToggleLinePanel() {
  if (LinePanel->isVisible()) {
    LinePanel->hide();
    return;
  }
  QWidget* button = ToolbarBorder->widgetForAction(btnSetFrameStyle);
  // widgetForAction gives null when the toolbar does not hold the action.
  if (!button) return;
  // On the screen, wherever the toolbar is: kept inside the screen's work
  // area.
  QPoint at = button->mapToGlobal(QPoint(0, kLinePanelOffset));
  // The size must be settled before the clamping below reads the panel's width and height.
  LinePanel->adjustSize();
  if (const QScreen* screen = button->screen()) {
    const QRect area = screen->availableGeometry();
    // QRect::right() is the last pixel inside, hence the + 1: on an area from 0 to 1919, a panel
    // 200 wide opens at 1720 at most. The inner max keeps the upper bound from falling below the
    // lower one when the panel is wider than the area, which std::clamp does not allow.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - LinePanel->width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - LinePanel->height())));
  }
  LinePanel->move(at);
  LinePanel->show();
  LinePanel->raise();
}

// Applies one tag to each selected object that is neither a band nor locked against changes. A
// memo passes through both switches, but no tag has a case in both, so it is changed once.
void TRMDesignerForm::ApplyFormatting(int Tag) {
  if (UpdatingToolbars) return;
  TRMPage* page = CurrentPage();
  if (!page) return;
  double width = 0;
  // A width that is no number yet changes nothing and says nothing.
  if (Tag == 6 && !ParseFrameWidth(edtFrameWidth->text(), width)) return;
  // A size typed by hand counts when the list holds the same text; otherwise nothing is changed.
  if (Tag == 8 && FontSizeCombo->findText(FontSizeCombo->currentText()) < 0) return;
  if (Tag == 7 && FontNameCombo->currentIndex() < 0) return;
  // The checks that can refuse a value all come before this line, so a refused value leaves no
  // undo step.
  RecordUndo(rmukModify);
  Surface->HideHandles();
  Surface->CollectSelectionRegion();
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TRMView* v = page->Object(i);
    if (!v->Selected || IsBand(v) || (v->Restrictions & rmrDontModify)) continue;
    if (auto* memo = dynamic_cast<TRMMemoView*>(v)) {
      // Changes one bit and keeps the memo's others: style 6, bold and underlined, with bold
      // switched off becomes 6 & ~2 = 4. The button's state decides, so a mixed selection ends up
      // alike in that bit.
      auto setStyleBit = [memo](int Bit, bool On) {
        int style = int(memo->GetPropValue(QStringLiteral("FONT.STYLE")).toLongLong());
        style = On ? style | Bit : style & ~Bit;
        NewMemoFontStyle = quint8(style);
        memo->SetPropValue(QStringLiteral("FONT.STYLE"), style);
      };
      switch (Tag) {
        case 7:
          // The family the memo is shown in, picked again, keeps the name
          // the memo has (a family not installed here is shown in another).
          if (!ShownInFamily(memo->Font, FontNameCombo->currentText()))
            memo->SetPropValue(QStringLiteral("FONT.NAME"), FontNameCombo->currentText());
          // Read back from the memo, so the default follows the name it really has, also when the
          // pick was skipped above.
          NewMemoFontName = memo->Font.family();
          break;
        case 8:
          memo->SetFontSize(RMGetFontSizeValue(FontSizeCombo));
          NewMemoFontSize = memo->FontSize;
          break;
        case 9:
          setStyleBit(kStyleBold, btnBold->isChecked());
          break;
        case 10:
          setStyleBit(kStyleItalic, btnItalic->isChecked());
          break;
        case 18:
          setStyleBit(kStyleUnderline, btnUnderline->isChecked());
          break;
        case 11:
        case 12:
        case 13:
        case 22:
          // Tags 11, 12 and 13 become 0, 1 and 2, and tag 22 becomes 3.
          memo->SetAlignment(Tag == 22 ? 3 : Tag - 11);
          NewMemoAlignment = memo->Adjust;
          break;
        case 14:
          memo->SetVertical(btnFont90->isChecked());
          NewMemoAlignment = memo->Adjust;
          break;
        case 17:
          memo->FontColor = FontColorPicker->CurrentColor();
          NewMemoFontColor = memo->FontColor;
          break;
        case 31:
        case 32:
        case 33:
          memo->SetLayout(Tag - 31);
          NewMemoAlignment = memo->Adjust;
          break;
        default:
          break;
      }
    }
    switch (Tag) {
      case 1:
      case 2:
      case 3:
      case 4: {
        // This order must match FrameLineButtons: tag 3 takes index 2 in both, the bottom line and
        // its button.
        TRMFrameLine* line[] = {&v->TopLine, &v->LeftLine, &v->BottomLine, &v->RightLine};
        line[Tag - 1]->Visible = FrameLineButtons[size_t(Tag - 1)]->isChecked();
        break;
      }
      case 5:
        v->FillColor = FillColorPicker->CurrentColor();
        NewObjectFillColor = v->FillColor;
        break;
      case 6:
        // All four sides take the width. The conditional after this loop selects the variable to
        // assign: a line object updates NewLineWidth, anything else NewObjectFrameWidth.
        for (TRMFrameLine* line : Lines(v)) line->Width = float(width);
        (v->TypeCode == kLineTypeCode ? NewLineWidth : NewObjectFrameWidth) = width;
        break;
      case 19:
        for (TRMFrameLine* line : Lines(v)) line->Color = FrameColorPicker->CurrentColor();
        NewObjectFrameColor = FrameColorPicker->CurrentColor();
        break;
      case 20:
      case 21:
        for (TRMFrameLine* line : Lines(v)) line->Visible = Tag == 20;
        break;
      case 25:
      case 26:
      case 27:
      case 28:
      case 29:
        // Assigning the whole byte also drops the double-line bit: 0x12 with tag 26 becomes 1.
        for (TRMFrameLine* line : Lines(v)) line->Style = quint8(Tag - 25);
        break;
      case 30:
        // Each line is toggled from its own state, 1 to 0x11 and back, so lines that differ in
        // this bit still differ afterwards.
        for (TRMFrameLine* line : Lines(v)) line->Style ^= kDoubleLine;
        break;
      default:
        break;
    }
  }
  // Set outside the loop, so the default changes even when no selected object took the change.
  if (Tag == 20 || Tag == 21) NewObjectFrameSides = Tag == 20 ? 15 : 0;
  const QRegion region = SelectionRegion;
  Surface->RepaintObjects(Surface->IndexOfLastSelected(), &region);
  RefreshInspectorAndStatus();
  // A focused widget outside this window keeps its focus.
  if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) focus->clearFocus();
  // All four sides have changed at once, so the toolbars are loaded again from the selection.
  if (Tag == 20 || Tag == 21) LoadToolbarsFromSelection();
}

// --- keys -----------------------------------------------------------------------------------

void TRMDesignerForm::keyPressEvent(QKeyEvent* Event) {
  // Esc, Enter and the rest belong to the designer, not to the dialog.
  if (DesignerKeyDown(Event->key(), Event->modifiers()))
    Event->accept();
  else if (Event->key() != Qt::Key_Escape)
    TRMReportDesigner::keyPressEvent(Event);
}

// Returns true when the key was used; on false keyPressEvent passes the key to the base class,
// except for Esc. The order of the tests matters: Enter in the font size box has to be caught
// before Enter opens the object editor.
bool TRMDesignerForm::DesignerKeyDown(int Key, Qt::KeyboardModifiers Modifiers) {
  TRMPage* page = CurrentPage();
  if (!page) return false;
  const bool ctrl = Modifiers & Qt::ControlModifier, shift = Modifiers & Qt::ShiftModifier,
             alt = Modifiers & Qt::AltModifier;
  const bool something = SelectionCount > 0;
  const bool enter = Key == Qt::Key_Return || Key == Qt::Key_Enter;
  if (Key == Qt::Key_Escape && !Surface->MousePressed) {
    PressSelectTool();
    // The surface is sent a leave and then a move with no button held, so it handles the change of
    // tool without waiting for the real mouse.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(Surface, &leave);
    QMouseEvent move(QEvent::MouseMove, QPointF(0, 0), QPointF(Surface->mapToGlobal(QPoint(0, 0))), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Surface, &move);
    Surface->HideHandles();
    Surface->UnselectAll();
    Surface->RedrawAll();
    LoadToolbarsFromSelection();
    return true;
  }
  if (Key == Qt::Key_F11) {
    if (Inspector) Inspector->ShowInspector();
    return true;
  }
  if (Key == Qt::Key_F9) {
    if (PreviewCommand) PreviewCommand();
    return true;
  }
  if (enter && FontSizeCombo->hasFocus()) {
    ApplyFormatting(8);
    return true;
  }
  // The shift test leaves Shift+Delete to the cut branch further down.
  if (Key == Qt::Key_Delete && !shift && something) {
    DeleteCommand();
    return true;
  }
  if (enter && SelectionCount == 1) {
    TRMView* v = page->Object(Surface->IndexOfLastSelected());
    if (ShowObjectEditor) ShowObjectEditor(v);
    return true;
  }
  if (ctrl && something && Key >= Qt::Key_1 && Key <= Qt::Key_9) {
    // Ctrl+3 writes 3 into the width box, where ApplyFormatting then reads it.
    edtFrameWidth->setText(QString::number(Key - Qt::Key_0));
    ApplyFormatting(6);
    return true;
  }
  if (ctrl && something && Key == Qt::Key_F) {
    // click() emits the button's signal, so the formatting runs through the connection made in
    // ConnectFormatting.
    btnAllFrame->click();
    return true;
  }
  if (ctrl && something && Key == Qt::Key_D) {
    btnNoFrame->click();
    return true;
  }
  if (ctrl && Key == Qt::Key_G) {
    SetGridShow(!GridShow);
    return true;
  }
  if (ctrl && SelectionCount == 1 && (Key == Qt::Key_B || Key == Qt::Key_I || Key == Qt::Key_U)) {
    QToolButton* b = Key == Qt::Key_B ? btnBold : Key == Qt::Key_I ? btnItalic : btnUnderline;
    // setChecked does not emit clicked, so the formatting has to be applied by hand.
    b->setChecked(!b->isChecked());
    ApplyFormatting(b->property("Tag").toInt());
    return true;
  }
  if (shift && Key == Qt::Key_Delete && something) {
    CutCommand();
    return true;
  }
  if (ctrl && Key == Qt::Key_Insert && something) {
    CopyCommand();
    return true;
  }
  if (Key == Qt::Key_Insert && !shift && !ctrl && !alt && CurrentPageType == 0) {
    ShowInsFieldsWindow();
    return true;
  }
  if (shift && Key == Qt::Key_Insert && !RMDesignerClipboardEmpty()) {
    btnPasteClick();
    return true;
  }
  if (Key == Qt::Key_PageUp || Key == Qt::Key_PageDown) {
    QScrollBar* bar = ScrollBox1->verticalScrollBar();
    // The scroll bar holds the value within its range, so no check is needed at either end.
    bar->setValue(bar->value() + (Key == Qt::Key_PageUp ? -kPageScrollStep : kPageScrollStep));
    return true;
  }
  const bool arrow = Key == Qt::Key_Left || Key == Qt::Key_Right || Key == Qt::Key_Up || Key == Qt::Key_Down;
  if (!arrow || !something) return false;
  const int dx = Key == Qt::Key_Left ? -1 : Key == Qt::Key_Right ? 1 : 0;
  const int dy = Key == Qt::Key_Up ? -1 : Key == Qt::Key_Down ? 1 : 0;
  // Ctrl wins when Shift is held as well. A plain arrow with several objects selected does
  // nothing, yet still counts as used.
  if (ctrl)
    NudgeSelection(dx, dy, false);
  else if (shift)
    NudgeSelection(dx, dy, true);
  else if (SelectionCount == 1)
    SelectNeighbour(Key, alt);
  return true;
}

void TRMDesignerForm::NudgeSelection(int DX, int DY, bool Resize) {
  TRMPage* page = CurrentPage();
  if (!page) return;
  RecordUndo(rmukModify);
  Surface->CollectSelectionRegion();
  Surface->HideHandles();
  bool linkedMoved = false;
  // Adds in 64 bits and keeps the result within half the 32-bit range, so that the sum of two such
  // values, such as Left + Width, still fits in 32 bits.
  auto add = [](qint32& Value, int D) {
    Value = qint32(std::clamp<qint64>(qint64(Value) + D, std::numeric_limits<qint32>::min() / 2,
                                      std::numeric_limits<qint32>::max() / 2));
  };
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TRMView* v = page->Object(i);
    if (!v->Selected) continue;
    if (Resize && !(v->Restrictions & rmrDontSize)) {
      add(v->Width, DX);
      add(v->Height, DY);
    } else if (!(v->Restrictions & rmrDontMove)) {
      add(v->Left, DX);
      add(v->Top, DY);
      // The linked object is looked up by name on this page and follows a move, but not a change
      // of size.
      if (TRMView* linked = v->HasLinkedObject() ? page->FindObject(v->LinkName) : nullptr) {
        add(linked->Left, DX);
        add(linked->Top, DY);
        linkedMoved = true;
      }
    }
  }
  RefreshInspectorAndStatus();
  Surface->ComputeSelectionRect();
  // The region was collected for the selection, so a linked object moved along with it calls for a
  // full redraw.
  if (linkedMoved) {
    Surface->RedrawAll();
  } else {
    const QRegion region = SelectionRegion;  // extended: it holds the one-pixel step
    Surface->RepaintObjects(Surface->IndexOfLastSelected(), &region);
  }
}

// Scores each unselected object that is no band by its distance along the arrow plus its offset
// across it, and takes the lowest score. Without Alt the selection passes to that object; with Alt
// the selected object is moved up against it instead.
void TRMDesignerForm::SelectNeighbour(int Key, bool Alt) {
  TRMPage* page = CurrentPage();
  if (!page || SelectionCount != 1) return;
  TRMView* s = page->Object(Surface->IndexOfLastSelected());
  const qint64 f = s->Left, g = s->Top, t = Right(s), u = Bottom(s);
  TRMView* winner = nullptr;
  // Starting at the limit means that an object must score below it to win at all.
  qint64 best = kNoNeighbour;
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TRMView* o = page->Object(i);
    if (o->Selected || IsBand(o)) continue;
    qint64 score = 0;
    bool behind = false;
    if (Key == Qt::Key_Left || Key == Qt::Key_Right) {
      // The vertical offset between the two, 0 when O spans S.
      qint64 w;
      // With S from 50 to 70, an object from 10 to 40 is offset by 10, and one from 40 to 80 by 0.
      if (o->Top <= g && Bottom(o) >= u)
        w = 0;
      else if (Bottom(o) <= g)
        w = g - Bottom(o);
      else if (o->Top >= u)
        w = o->Top - u;
      else
        w = o->Top - g;  // overlapping
      if (Key == Qt::Key_Right) {
        // To count as lying to the right, an object must start beyond S's left edge; it may still
        // overlap S.
        if (o->Left <= f) {
          w = kNoNeighbour;
          behind = true;
        }
        // With S from 100 to 150 and no vertical offset, an object starting at 180 scores 30,
        // measured from S's right edge, while one starting at 120 overlaps and scores 20, measured
        // from S's left edge.
        score = o->Left < t ? w + (o->Left - f) : w + (o->Left - t);
      } else {
        // The mirror case: the object must end before S's right edge. With S from 100 to 150 and
        // no offset, one ending at 80 scores 20.
        if (Right(o) >= t) {
          w = kNoNeighbour;
          behind = true;
        }
        score = Right(o) > f ? w + (t - Right(o)) : w + (f - Right(o));
      }
    } else {
      qint64 w;
      // The same scoring with the axes swapped: the offset is now horizontal and the distance
      // vertical.
      if (o->Left <= f && Right(o) >= t)
        w = 0;
      else if (Right(o) <= f)
        w = f - Right(o);
      else if (o->Left >= t)
        w = o->Left - t;
      else
        w = o->Left - f;  // overlapping
      if (Key == Qt::Key_Down) {
        if (o->Top <= g) {
          w = kNoNeighbour;
          behind = true;
        }
        score = o->Top < u ? w + (o->Top - g) : w + (o->Top - u);
      } else {
        if (Bottom(o) >= u) {
          w = kNoNeighbour;
          behind = true;
        }
        score = Bottom(o) > g ? w + (u - Bottom(o)) : w + (g - Bottom(o));
      }
    }
    // An object behind the search direction is never reached, even when
    // its distance would bring the score below the limit.
    if (score < best && score < kNoNeighbour && !behind) {
      best = score;
      winner = o;
    }
  }
  // With no object in reach, the selection and its handles stay as they are.
  if (!winner) return;
  Surface->HideHandles();
  if (!Alt) {
    Surface->UnselectAll();
    winner->Selected = true;
    // The flag is set directly on the winner, so the count has to be set with it.
    SelectionCount = 1;
    Surface->ShowHandles();
  } else if (!(s->Restrictions & rmrDontMove)) {
    // Each move needs the winner to lie wholly past the facing edge, so an overlapping winner
    // moves nothing. With S from 100 to 150 and the winner at 180, Left becomes 180 - 50 = 130 and
    // the edges touch.
    if (Key == Qt::Key_Right && winner->Left >= t) s->Left = qint32(winner->Left - s->Width);
    if (Key == Qt::Key_Down && u < winner->Top) s->Top = qint32(winner->Top - s->Height);
    if (Key == Qt::Key_Left && f >= Right(winner)) s->Left = qint32(Right(winner));
    if (Key == Qt::Key_Up && g >= Bottom(winner)) s->Top = qint32(Bottom(winner));
    Surface->RedrawAll();
  }
  LoadToolbarsFromSelection();
}
