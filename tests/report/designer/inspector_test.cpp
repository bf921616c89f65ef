// The object inspector: rows of the selection or the page, values shown and
// typed back by kind, double clicks, the drop-down, units, the page type
// question, undo of its changes, and the window itself.
#include <gmock/gmock.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QWindow>

#include "designer_fixture.h"
#include "platform/base/exception.h"
#include "platform/core/format_settings.h"
#include "platform/core/message_box.h"
#include "platform/core/modal.h"
#include "report/designer/rm_insp_form.h"
#include "report/expr/rm_library.h"

namespace {

using ::testing::HasSubstr;

// Drives the object inspector through a real designer form: its rows, the parsing and display of
// values, its drop-down and double clicks, its painting, and its behaviour as a window above a
// modal designer. Most tests add a page and objects, call Open(), choose a selection with
// SelectOnly(), and then read rows through Text() or change them through Type() or ApplyText().
// Insp() refills stale rows before handing out the inspector, so a row number should be looked up
// again after a change of selection. Dialogs, message boxes and window moves are answered by
// hooks, some of them static and therefore put back after use.
class InspectorTest : public DesignerTest {
 public:
  void TearDown() override {
    // The dialog hook and the locale flag are shared by the whole process and would otherwise
    // carry over into later tests.
    TRMInspForm::ColorDialog = savedColorDialog;
    RMGetLocale()->LocalPropNames = false;
    DesignerTest::TearDown();
  }
  // The inspector with the rows of the present selection (a change refills
  // them when the event loop is next idle).
  TRMInspForm* Insp() {
    if (form->Inspector) form->Inspector->EnsureRows();
    return form->Inspector;
  }
  // A designer made modal as exec() makes it, not yet shown.
  void MakeModalDesigner() {
    form = std::make_unique<TRMDesignerForm>(true);
    RMActiveDesigner = form.get();
    // Qt ignores a change of modality on a visible window, so it is set before show().
    form->setWindowModality(Qt::ApplicationModal);
    form->resize(1200, 900);
  }
  // Sets flags, count and inspector together; an empty list selects nothing and turns the
  // inspector to the page.
  void SelectOnly(std::initializer_list<TRMView*> views) {
    Surface()->UnselectAll();
    for (TRMView* v : views) v->Selected = true;
    SelectionCount = int(views.size());
    form->RefreshInspectorAndStatus();
  }
  // Gives -1 for a name that is not listed. The number holds until the rows are next filled for
  // another selection.
  int Row(const QString& name) {
    for (int i = 0; i < Insp()->RowCount(); ++i)
      if (Insp()->RowName(i) == name) return i;
    return -1;
  }
  QString Text(const QString& name) {
    const int row = Row(name);
    return row < 0 ? QStringLiteral("<absent>") : Insp()->Properties[size_t(row)].second->ValueText;
  }
  // Selects the row, types the text into the edit and presses Enter.
  void Type(const QString& name, const QString& text) {
    const int row = Row(name);
    ASSERT_GE(row, 0) << name.toStdString();
    Insp()->SelectRow(row);
    // Selecting the old text first makes the typed keys replace it instead of adding to it.
    Insp()->Edit1->selectAll();
    QTest::keyClicks(Insp()->Edit1, text);
    QTest::keyClick(Insp()->Edit1, Qt::Key_Return);
  }
  // Applies a text to the row directly; the conversion error it raises.
  std::string ApplyError(const QString& name, const QString& text) {
    Insp()->SelectRow(Row(name));
    try {
      Insp()->ApplyText(text);
    } catch (const EConvertError& e) {
      return e.what();
    }
    return "no error";
  }

  // Google Test builds a new fixture for each test, so this initializer saves the hook before the
  // test body can replace it.
  std::function<bool(QWidget*, QColor&)> savedColorDialog = TRMInspForm::ColorDialog;
};

TEST_F(InspectorTest, OpensInFrontOfTheDesignerAndListsThePage) {
  TRMPage* page = AddPage();
  Add(page, 10, 10, 40, 20);
  Open();
  ASSERT_NE(Insp(), nullptr);
  EXPECT_TRUE(Insp()->isVisible());
  EXPECT_EQ(Insp()->parentWidget(), form.get());
  EXPECT_TRUE(Insp()->windowFlags() & Qt::Tool);
  // Above the designer whatever the window manager raises on a click.
  EXPECT_TRUE(Insp()->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(Insp()->windowTitle(), QStringLiteral("对象观察器"));
  EXPECT_EQ(Insp()->SplitPos, 75);
  EXPECT_EQ(Insp()->RowHeight, 17);
  // Nothing selected: the page's rows, sorted.
  EXPECT_EQ(Insp()->ObjectName, QStringLiteral("Page1"));
  EXPECT_EQ(Insp()->CurrentObject, page);
  EXPECT_GE(Row("Orientation"), 0);
  // Strictly ascending names also rule out two rows with the same name.
  for (int i = 1; i < Insp()->RowCount(); ++i) EXPECT_LT(Insp()->RowName(i - 1), Insp()->RowName(i));
  EXPECT_EQ(Insp()->CB1->currentText(), QStringLiteral("Page1"));
  // The rows filled before the window was first shown span the scroll box.
  EXPECT_EQ(Insp()->PaintWidth, Insp()->Box->viewport()->width());
  // The current row is edited in either the combo panel or the plain edit, depending on its kind.
  // QRect::right() is the last pixel inside, hence the -1.
  const QWidget* panel = Insp()->ComboPanel->isVisible() ? Insp()->ComboPanel : Insp()->Edit1;
  EXPECT_EQ(panel->geometry().right(), Insp()->PaintWidth - 1);
  // Leaving it: the designer takes keys again, and the menu item hides it.
  form->Pan5->trigger();
  EXPECT_FALSE(Insp()->isVisible());
  form->Pan5->trigger();
  EXPECT_TRUE(Insp()->isVisible());
}

TEST_F(InspectorTest, TakesTheMouseWhenTheDesignerIsModalOverAnotherModalWindow) {
  // The workstation's main window is modal when the designer opens over it.
  QDialog below;
  below.setWindowModality(Qt::ApplicationModal);
  below.show();
  QApplication::processEvents();
  TRMPage* page = AddPage();
  Add(page, 10, 10, 40, 20);
  MakeModalDesigner();
  form->show();
  QApplication::processEvents();
  ASSERT_TRUE(Insp()->isVisible());
  // Starts on row 0, so that ending on row 3 can only come from the click.
  Insp()->SelectRow(0);
  // A click through the window system on the fourth row selects it.
  const QPoint at = Insp()->PaintBox1->mapTo(Insp(), QPoint(20, Insp()->RowHeight * 3 + 5));
  QTest::mouseClick(Insp()->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
  QApplication::processEvents();
  EXPECT_EQ(Insp()->CurrentRow, 3);
}

TEST_F(InspectorTest, AModalDesignerShowsItOnce) {
  // Shows of the inspector and paints of its rows, counted as the window
  // system delivers them: shown once, it is laid out and painted as one
  // window, not shown, hidden and shown again.
  class Counter : public QObject {
   public:
    // Keeps a reference to the fixture's pointer, since neither the designer nor its inspector
    // exists yet when the counter is built; both are looked up again for each event.
    explicit Counter(std::unique_ptr<TRMDesignerForm>& Form) : form_(Form) {}
    int shows = 0, paints = 0;
    bool eventFilter(QObject* Watched, QEvent* Event) override {
      TRMInspForm* insp = form_ ? form_->Inspector : nullptr;
      if (insp && Watched == insp && Event->type() == QEvent::Show) ++shows;
      if (insp && Watched == insp->PaintBox1 && Event->type() == QEvent::Paint) ++paints;
      // Returning false lets the event go on to its receiver, so counting changes nothing.
      return false;
    }

   private:
    std::unique_ptr<TRMDesignerForm>& form_;
  } counter(form);
  AddPage();
  MakeModalDesigner();
  // Installed on the application because the inspector may be created and shown while the
  // designer's own show() is running.
  qApp->installEventFilter(&counter);
  form->show();
  // Several rounds give a late, queued hide or show the chance to be counted.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  qApp->removeEventFilter(&counter);
  EXPECT_TRUE(Insp()->isVisible());
  EXPECT_TRUE(form->Pan5->isChecked());
  EXPECT_EQ(counter.shows, 1);
  // The number of paints depends on the window system, so just the presence of one is required.
  EXPECT_GE(counter.paints, 1);
}

TEST_F(InspectorTest, AModalDesignerClosedBeforeItsPropertyListShowsKeepsItShownNextTime) {
  AddPage();
  MakeModalDesigner();
  form->show();
  form.reset();  // before the event loop ran
  // A second designer opens after the first was destroyed early; the inspector being visible
  // proves that the early close was not remembered as the user hiding it.
  Open();
  EXPECT_TRUE(Insp()->isVisible());
}

TEST_F(InspectorTest, StaysAboveTheDesignerButBelowEveryModalDialogTheDesignerOpens) {
  // Opened modal over the workstation's modal main window, as the print
  // window opens it: the inspector ends above the designer.
  QDialog below;
  below.setWindowModality(Qt::ApplicationModal);
  below.show();
  QApplication::processEvents();
  AddPage();
  MakeModalDesigner();
  form->show();
  QApplication::processEvents();
  auto onTop = [this] { return StaysOnTop(Insp()); };
  ASSERT_TRUE(onTop());
  // Compared at the end to show that staying on top was switched on this same native window.
  // QWidget::setWindowFlags() would have hidden the widget.
  const QWindow* window = Insp()->windowHandle();

  struct Case {
    const char* dialog;
    std::function<void(TRMDesignerForm&)> open;
  } cases[] = {
      {"options", [](TRMDesignerForm& f) { f.padOptionsClick(); }},
      {"open", [](TRMDesignerForm& f) { f.btnFileOpenClick(); }},
      {"save as", [](TRMDesignerForm& f) { f.padFileSaveAsClick(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    // The command blocks until its dialog is closed, so the state during the dialog is recorded by
    // the helper and examined afterwards.
    const DialogsSeen seen = WhileModalDialogs(Insp(), [&] { c.open(*form); });
    QApplication::processEvents();
    // Without at least one dialog the next check would pass without having tested anything.
    ASSERT_GE(seen.shown, 1);
    EXPECT_FALSE(seen.onTopWhileShown);
    EXPECT_TRUE(onTop());
  }
  // A message box of the designer.
  bool whileMessage = true;
  // Queued before the message box opens, because MessageBox() blocks. The timer fires inside the
  // box's event loop, takes the reading and closes the box so that the call returns.
  QTimer::singleShot(0, [&] {
    whileMessage = onTop();
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  endo::MessageBox(form.get(), QStringLiteral("?"), QStringLiteral("!"), MB_OK);
  QApplication::processEvents();
  EXPECT_FALSE(whileMessage);
  EXPECT_TRUE(onTop());
  // The same window throughout, never hidden.
  EXPECT_EQ(Insp()->windowHandle(), window);
  EXPECT_TRUE(Insp()->isVisible());
}

TEST_F(InspectorTest, CommonRowsOfTwoObjectsDifferingValuesEmptyTypingSetsBoth) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 10, 10, 40, 20, "Memo1");
  TRMMemoView* b = Add(page, 30, 50, 40, 20, "Memo2");
  TRMBandView* band = AddBand(page, 5, 100, 40, "Band1");
  Open();
  SelectOnly({a});
  EXPECT_EQ(Text("Name"), QStringLiteral("Memo1"));
  EXPECT_EQ(Text("Left"), QStringLiteral("10"));
  EXPECT_EQ(Insp()->ObjectName, QStringLiteral("Memo1"));
  SelectOnly({a, b});
  EXPECT_EQ(Text("Name"), QStringLiteral("<absent>"));  // one object only
  EXPECT_EQ(Text("Memo"), QStringLiteral("<absent>"));
  EXPECT_EQ(Text("Left"), QString());  // 10 and 30
  EXPECT_EQ(Text("Width"), QStringLiteral("40"));
  // With two objects selected there is no single current object, so the pointer is null rather
  // than the first of them.
  EXPECT_EQ(Insp()->CurrentObject, nullptr);
  // One typed value goes to both selected memos, which makes the blank row show 64.
  Type("Left", "64");
  EXPECT_EQ(a->Left, 64);
  EXPECT_EQ(b->Left, 64);
  EXPECT_EQ(Text("Left"), QStringLiteral("64"));
  EXPECT_EQ(Insp()->RowName(Insp()->CurrentRow), QStringLiteral("Left"));  // the row stays current
  // A band has no frame rows: they leave the common list.
  SelectOnly({a, band});
  EXPECT_EQ(Text("FillColor"), QStringLiteral("<absent>"));
  // The row exists for both kinds, but the tops are 10 and 100, so it is blank.
  EXPECT_EQ(Text("Top"), QString());
  // The inspector's edit is undone in one step.
  form->btnUndoClick();
  // Looked up again by name, so the check does not rely on the old pointers surviving the undo.
  // Both memos return to their own former values, although a different selection is active by now.
  EXPECT_EQ(page->FindObject("Memo1")->Left, 10);
  EXPECT_EQ(page->FindObject("Memo2")->Left, 30);
}

TEST_F(InspectorTest, CutAndDeleteTurnTheInspectorBackToThePage) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 10, 10, 40, 20, "Memo1");
  TRMMemoView* b = Add(page, 10, 50, 40, 20, "Memo2");
  Open();
  const struct {
    const char* command;
    TRMMemoView* view;
    void (TRMDesignerForm::*run)();
  } cases[] = {{"cut", a, &TRMDesignerForm::CutCommand}, {"delete", b, &TRMDesignerForm::DeleteCommand}};
  for (const auto& c : cases) {
    // The cases share one page: the first removes Memo1 and the second Memo2, which is why the
    // page is empty at the end.
    SelectOnly({c.view});
    // After the command runs, c.view points at a freed object and must not be dereferenced; the
    // later checks look at the page instead.
    ASSERT_EQ(Insp()->CurrentObject, c.view) << c.command;
    (form.get()->*c.run)();
    // The freed object is neither listed nor named any more.
    EXPECT_EQ(Insp()->CurrentObject, page) << c.command;
    EXPECT_EQ(Insp()->ObjectName, QStringLiteral("Page1")) << c.command;
    EXPECT_GE(Row("Orientation"), 0) << c.command;
    EXPECT_EQ(form->StatusPanels[2]->text(), QString()) << c.command;
  }
  EXPECT_EQ(page->ObjectCount(), 0);
}

TEST_F(InspectorTest, ValuesShownAndTypedBackByKind) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20, "Memo1");
  m->FillColor = clWhite;
  Open();
  SelectOnly({m});
  EXPECT_EQ(Text("FillColor"), QStringLiteral("clWhite"));
  EXPECT_EQ(Text("FrameStyle"), QStringLiteral("psSolid"));
  EXPECT_EQ(Text("Visible"), QStringLiteral("True"));
  EXPECT_EQ(Text("FrameWidth"), QStringLiteral("1.00"));
  EXPECT_EQ(Text("Memo"), QStringLiteral("(Memo)"));
  // The cases run in order on one memo, so each starts from the value that the one before it
  // stored.
  struct Case {
    const char* row;
    const char* typed;
    // Frame widths are multiplied by ten to compare as integers: "2,5" and "1.5" give 25 and 15,
    // so a comma and a point both work as decimal mark.
    std::function<qint64()> stored;
    // Colours carry red in the lowest byte, which is why "$0000FF" is expected to equal clRed. An
    // empty colour text is no error and stores 16.
    qint64 expected;
    // The text shown afterwards is the inspector's own spelling, not the typed one: "clinfobk"
    // becomes "clInfoBk", "2" becomes "psDot" and "0" becomes "False".
    const char* shown;
  } cases[] = {
      {"FillColor", "clRed", [m] { return qint64(m->FillColor); }, clRed, "clRed"},
      {"FillColor", "$0000FF", [m] { return qint64(m->FillColor); }, clRed, "clRed"},
      {"FillColor", "clinfobk", [m] { return qint64(m->FillColor); }, clInfoBk, "clInfoBk"},
      {"FillColor", "$123456", [m] { return qint64(m->FillColor); }, 0x123456, "$123456"},
      {"FillColor", "", [m] { return qint64(m->FillColor); }, 16, "$000010"},
      {"FrameStyle", "psDouble", [m] { return qint64(m->TopLine.Style); }, 7, "psDouble"},
      {"FrameStyle", "2", [m] { return qint64(m->TopLine.Style); }, 2, "psDot"},
      {"Visible", "0", [m] { return qint64(m->Visible); }, 0, "False"},
      {"Visible", "true", [m] { return qint64(m->Visible); }, 1, "True"},
      {"FrameWidth", "2,5", [m] { return qint64(m->TopLine.Width * 10); }, 25, "2.50"},
      {"FrameWidth", "1.5", [m] { return qint64(m->TopLine.Width * 10); }, 15, "1.50"},
      {"Top", "-7", [m] { return qint64(m->Top); }, -7, "-7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " <- " + c.typed);
    Insp()->SelectRow(Row(c.row));
    Insp()->ApplyText(c.typed);
    EXPECT_EQ(c.stored(), c.expected);
    EXPECT_EQ(Text(c.row), QString::fromUtf8(c.shown));
  }
}

TEST_F(InspectorTest, TextThatIsNoValueIsRefusedAndTheObjectKeptTheRefreshStillRuns) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20, "Memo1");
  Open();
  SelectOnly({m});
  struct Case {
    const char* row;
    const char* typed;
    // Matched as part of the exception text. 4294967296 is 2 to the power of 32 and would turn
    // into 0 if it were cut to 32 bits, so it has to be refused rather than shortened.
    const char* message;
  } cases[] = {
      {"FillColor", "reddish", "'reddish' is not a valid integer value"},
      {"FrameTyp", "3x", "'3x' is not a valid integer value"},
      {"FrameTyp", "4294967296", "'4294967296' is not a valid integer value"},
      {"Left", "12.5", "'12.5' is not a valid integer value"},
      {"Left", "99999999999", "'99999999999' is not a valid integer value"},
      {"FrameWidth", "wide", "'wide' is not a valid floating point value"},
      {"FrameStyle", "psWavy", "'psWavy' is not a valid integer value"},
  };
  // Both the shown text and the stored colour are kept, so that a refused value can be noticed in
  // either place.
  const QString fill = Text("FillColor");
  const TColor fillColor = m->FillColor;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " <- " + c.typed);
    EXPECT_THAT(ApplyError(c.row, c.typed), HasSubstr(c.message));
    // Position, frame and colour are checked after each case, whichever row was typed into, so a
    // side effect on another property would also fail.
    EXPECT_EQ(m->Left, 10);
    EXPECT_EQ(m->GetPropValue("FrameTyp").toInt(), 0);
    EXPECT_EQ(m->FillColor, fillColor);
    // Refilled: the row shows the stored value again, not the typed text.
    EXPECT_EQ(Text("Left"), QStringLiteral("10"));
    EXPECT_EQ(Text("FillColor"), fill);
    // The flag has to be released on the path through the exception as well.
    EXPECT_FALSE(Insp()->InChange);
  }
}

TEST_F(InspectorTest, NamesAreUniqueNotBlankAndFollowedByChildBandReferences) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20, "Memo1");
  Add(page, 10, 40, 40, 20, "Memo2");
  TRMBandView* master = AddBand(page, 5, 100, 40, "MasterData1");
  TRMBandView* child = AddBand(page, 21, 160, 40, "Child1");
  // The master band refers to its child by name, so renaming the child has to change this text
  // too.
  master->ChildBand = QStringLiteral("Child1");
  Open();
  // The list covers a name already in use, an empty one, one made of blanks, and one that differs
  // from Memo2 in case alone.
  for (const char* refused : {"Memo2", "", "   ", "memo2"}) {
    SelectOnly({m});
    // A refused name raises no conversion error; the old name simply stays and the row shows it
    // again.
    EXPECT_EQ(ApplyError("Name", refused), "no error");
    EXPECT_EQ(m->Name, QStringLiteral("Memo1")) << refused;
    EXPECT_EQ(Text("Name"), QStringLiteral("Memo1"));
  }
  SelectOnly({child});
  Type("Name", "Child7");
  EXPECT_EQ(child->Name, QStringLiteral("Child7"));
  EXPECT_EQ(master->ChildBand, QStringLiteral("Child7"));
  // An object that may not be modified keeps its name even when the new one is free.
  m->Restrictions = rmrDontModify;
  SelectOnly({m});
  Type("Name", "Memo9");
  EXPECT_EQ(m->Name, QStringLiteral("Memo1"));
}

TEST_F(InspectorTest, RestrictedObjectsKeepPositionOrSize) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 10, 10, 40, 20);
  TRMMemoView* b = Add(page, 10, 50, 40, 20);
  a->Restrictions = rmrDontMove;
  b->Restrictions = rmrDontSize;
  Open();
  SelectOnly({a, b});
  // The new Left reaches only b, since a may not move; the new Width reaches only a, since b may
  // not be resized. The other object keeps its value without an error.
  Type("Left", "30");
  Type("Width", "70");
  EXPECT_EQ(QRect(a->Left, a->Top, a->Width, a->Height), QRect(10, 10, 70, 20));
  EXPECT_EQ(QRect(b->Left, b->Top, b->Width, b->Height), QRect(30, 50, 40, 20));
}

TEST_F(InspectorTest, LengthsInMillimetresAndInches) {
  TRMPage* page = AddPage();
  // At 96 pixels to the inch, 96 is 25.40 mm and 192 is 50.80 mm.
  TRMMemoView* m = Add(page, 96, 0, 192, 20);
  Open();
  form->SetUnits(1);
  SelectOnly({m});
  EXPECT_EQ(Text("Left"), QStringLiteral("25.40"));
  EXPECT_EQ(Text("Width"), QStringLiteral("50.80"));
  // The row changes kind with the unit: a floating point number for millimetres and inches, an
  // integer again for pixels.
  EXPECT_TRUE(Insp()->RowKind(Row("Left")) & rmpkFloat);
  Type("Top", "25,40");
  EXPECT_EQ(m->Top, 96);
  Type("Left", "0");
  EXPECT_EQ(m->Left, 0);
  form->SetUnits(2);
  EXPECT_EQ(Text("Top"), QStringLiteral("1.00"));
  // Half an inch is 0.5 * 96 = 48 pixels, and the stored value stays in pixels whatever unit is
  // shown.
  Type("Left", "0.5");
  EXPECT_EQ(m->Left, 48);
  form->SetUnits(0);
  EXPECT_EQ(Text("Left"), QStringLiteral("48"));
  EXPECT_TRUE(Insp()->RowKind(Row("Left")) & rmpkInteger);
}

TEST_F(InspectorTest, DoubleClicksToggleStepAndPickColours) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20);
  Open();
  SelectOnly({m});
  Insp()->SelectRow(Row("Visible"));
  // Each double click flips the stored value at once, with no Enter needed.
  Insp()->EditDblClick();
  EXPECT_FALSE(m->Visible);
  Insp()->EditDblClick();
  EXPECT_TRUE(m->Visible);
  // Enumeration with values: 0 1 2 3 4 7, then back to the first.
  Insp()->SelectRow(Row("FrameStyle"));
  std::vector<int> seen;
  // From style 0, seven steps pass through 1, 2, 3, 4 and 7, wrap to 0 and end at 1. The jump from
  // 4 to 7 shows that the listed values are followed rather than counted up.
  for (int i = 0; i < 7; ++i) {
    Insp()->EditDblClick();
    seen.push_back(m->TopLine.Style);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 7, 0, 1}));
  EXPECT_EQ(Insp()->Edit1->text(), QStringLiteral("psDash"));
  // The new text is already stored, so the edit must not look like typing that still waits to be
  // applied.
  EXPECT_FALSE(Insp()->Edit1->isModified());
  // Colour: the dialog's choice, or nothing when it is cancelled.
  bool confirm = true;
  // The hook writes a colour in both runs and lets its return value decide, so the cancelled run
  // shows that the written colour is ignored.
  TRMInspForm::ColorDialog = [&confirm](QWidget*, QColor& c) {
    c = QColor(0x12, 0x34, 0x56);
    return confirm;
  };
  Insp()->SelectRow(Row("FillColor"));
  Insp()->EditDblClick();
  EXPECT_EQ(m->FillColor, RGBColor(0x12, 0x34, 0x56));
  // Set to another colour first; otherwise the cancelled dialog could not be told from one that
  // applied the same colour again.
  m->FillColor = clWhite;
  confirm = false;
  Insp()->EditDblClick();
  EXPECT_EQ(m->FillColor, clWhite);
  // The editor-only row opens its editor.
  TRMDesignerForm::TextEditorDialog = [](QStringList& lines) {
    lines = QStringList{"胃镜"};
    return true;
  };
  Insp()->SelectRow(Row("Memo"));
  Insp()->EditDblClick();
  // This hook is static and TearDown() does not reset it, so it is cleared here.
  TRMDesignerForm::TextEditorDialog = nullptr;
  EXPECT_EQ(m->Memo, QStringList{"胃镜"});
}

TEST_F(InspectorTest, DropDownListsChoicesAndAppliesThePick) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20);
  Open();
  SelectOnly({m});
  Insp()->SelectRow(Row("FillColor"));
  // isVisibleTo() asks whether the panel would show inside the inspector, independent of whether
  // the inspector itself is on screen.
  EXPECT_TRUE(Insp()->ComboPanel->isVisibleTo(Insp()));
  EXPECT_FALSE(Insp()->EditPanel->isVisibleTo(Insp()));
  Insp()->ComboBtnClick();
  ASSERT_TRUE(Insp()->PopupList->isVisible());
  EXPECT_EQ(Insp()->PopupList->count(), 42);
  EXPECT_TRUE(Insp()->PopupList->ColorRows);
  EXPECT_EQ(Insp()->PopupList->item(16)->text(), QStringLiteral("clTransparent"));
  // Stands in for a click in the list: it closes the list and stores the pick in one step.
  Insp()->PopupPicked(QStringLiteral("clYellow"));
  EXPECT_FALSE(Insp()->PopupList->isVisible());
  EXPECT_EQ(m->FillColor, clYellow);
  Insp()->SelectRow(Row("PrintFrame"));
  Insp()->ComboBtnClick();
  ASSERT_EQ(Insp()->PopupList->count(), 2);
  EXPECT_EQ(Insp()->PopupList->item(0)->text(), QStringLiteral("False"));
  Insp()->ComboBtnClick();  // a second press closes it
  EXPECT_FALSE(Insp()->PopupList->isVisible());
  Insp()->SelectRow(Row("Memo"));
  EXPECT_TRUE(Insp()->EditPanel->isVisibleTo(Insp()));
  // The Memo row shows just the name of its editor, so its text cannot be typed over.
  EXPECT_TRUE(Insp()->Edit1->isReadOnly());
}

TEST_F(InspectorTest, PageTypeAsksBeforeClearingThePage) {
  TRMPage* page = AddPage();
  Add(page, 10, 10, 40, 20);
  Open();
  // An empty selection makes the page the inspected object, which is where the Type row comes
  // from.
  SelectOnly({});
  {
    // Answers the question with No and records it, so that the wording can be checked as well.
    endo::ScopedMessageHandler no(mrNo);
    Type("Type", "ptDialog");
    ASSERT_EQ(no.Messages().size(), 1u);
    EXPECT_EQ(no.Messages()[0].text, QStringLiteral("这将删除该页所有对象."));
    EXPECT_EQ(no.Messages()[0].caption, QStringLiteral("警告"));
  }
  EXPECT_EQ(page->Type, ptReport);
  EXPECT_EQ(page->ObjectCount(), 1);
  // After the refusal the row returns to the stored type instead of keeping the typed one.
  EXPECT_EQ(Text("Type"), QStringLiteral("ptReport"));
  {
    endo::ScopedMessageHandler yes(mrYes);
    Type("Type", "ptDialog");
    EXPECT_EQ(yes.Messages().size(), 1u);
  }
  EXPECT_EQ(page->Type, ptDialog);
  EXPECT_EQ(page->ObjectCount(), 0);
  EXPECT_EQ(Text("Type"), QStringLiteral("ptDialog"));
  EXPECT_GE(Row("Caption"), 0);  // the dialog page's rows
  // An empty page changes type without a question.
  endo::ScopedMessageHandler none;
  // The Yes above removed the last object, so nothing would be lost now and no question is due.
  Type("Type", "ptReport");
  EXPECT_TRUE(none.Messages().empty());
  EXPECT_EQ(page->Type, ptReport);
}

TEST_F(InspectorTest, DateTextRestoresTheProcessDateFormatEvenWhenNoDate) {
  Open();
  // These settings are global to the process, so parsing one row must leave them as found.
  const QString format = endo::formats::ShortDateFormat();
  const QChar separator = endo::formats::DateSeparator();
  // With the existing rows cleared, the added date row is number 0.
  Insp()->ClearProperties();
  Insp()->AddProperty("Since", QVariant(), {}, {}, nullptr, rmpkDate);
  Insp()->Properties[0].second->ValueText = QStringLiteral("2024/02/29");
  EXPECT_EQ(Insp()->RowValue(0).toDate(), QDate(2024, 2, 29));
  Insp()->Properties[0].second->ValueText = QStringLiteral("no date");
  EXPECT_THROW(Insp()->RowValue(0), EConvertError);
  // Checked after one successful and one failed conversion, so the settings are also restored when
  // the exception leaves RowValue().
  EXPECT_EQ(endo::formats::ShortDateFormat(), format);
  EXPECT_EQ(endo::formats::DateSeparator(), separator);
}

// The grid with its texts drawn again over it, each cell cleared and its text
// drawn by the painter's own drawing of a rectangle's text.
QImage WithTextsDrawnAgain(TRMInspForm& I) {
  // Works on a copy, so the inspector's bitmap stays available for the comparison.
  QImage image = I.GridBitmap.copy();
  QPainter p(&image);
  p.setFont(I.font());
  const QColor face = endo::ColorToQColor(clBtnFace);
  for (int row = 0; row < I.RowCount(); ++row) {
    // The current row is left as the inspector painted it and so takes no part in the comparison.
    if (row == I.CurrentRow) continue;
    const int y = row * I.RowHeight;
    const QRect caption(5, y, I.SplitPos, I.RowHeight - 1);
    // Narrower than the caption rectangle used for layout: with the splitter at 75, the text is
    // laid out 75 pixels wide but clipped after 66. The height of RowHeight - 1 leaves the bottom
    // pixel line of the row untouched.
    const QRect shown(5, y, std::max(0, I.SplitPos - 9), I.RowHeight - 1);
    p.fillRect(shown, face);
    p.setClipRect(shown);
    p.setPen(Qt::black);
    p.drawText(caption, Qt::AlignVCenter | Qt::AlignLeft, I.RowCaption(row));
    p.setClipping(false);
    // Colour rows have their caption redrawn, but their value cell holds a swatch and is kept.
    if (I.RowKind(row) & rmpkColor) continue;
    const QRect value(I.SplitPos + 2, y, std::max(0, I.PaintWidth - I.SplitPos - 2), I.RowHeight - 1);
    p.fillRect(value, face);
    p.setPen(QColor(0, 0, 0x80));
    p.drawText(value, Qt::AlignVCenter | Qt::AlignLeft, I.Properties[size_t(row)].second->ValueText);
  }
  return image;
}

// The rows' texts are laid out once and kept: they are drawn where and as
// the painter's own text drawing draws them, long ones cut at their cell,
// and a changed text, row or font is painted anew.
TEST_F(InspectorTest, GridTextsLookAsThePainterDrawsThem) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20);
  m->Memo = QStringList{"检查所见：胃窦黏膜充血水肿，可见散在糜烂，幽门口圆，开闭良好，十二指肠球部未见异常"};
  Open();
  SelectOnly({m});
  Insp()->SelectRow(Row("Name"));
  // The states build on one another: the larger font at the end is applied with the changed Left
  // text and the newly selected row still in place.
  const std::vector<std::pair<const char*, std::function<void()>>> states = {
      {"as filled", [] {}},
      {"value changed", [&] { Insp()->Properties[size_t(Row("Left"))].second->ValueText = QStringLiteral("12345"); }},
      {"another row selected", [&] { Insp()->SelectRow(Row("Top")); }},
      {"two lines", [&] { Insp()->Properties[size_t(Row("Left"))].second->ValueText = QStringLiteral("1\n2"); }},
      {"font larger than the rows",
       [&] {
         QFont f = Insp()->font();
         f.setPointSize(f.pointSize() * 3);  // taller than a row: cut at its cell
         Insp()->setFont(f);
       }},
  };
  for (const auto& [what, change] : states) {
    SCOPED_TRACE(what);
    change();
    Insp()->PaintGrid();
    // Compares whole images, so a text shifted by one pixel or left over from the previous state
    // fails.
    EXPECT_EQ(Insp()->GridBitmap, WithTextsDrawnAgain(*Insp()));
  }
  // Rows painted again as they are keep the grid as painted.
  const qint64 painted = Insp()->GridBitmap.cacheKey();
  Insp()->PaintGrid();
  EXPECT_EQ(Insp()->GridBitmap.cacheKey(), painted);
}

TEST_F(InspectorTest, GridPaintsSwatchesAndLocalNamesAndTheSplitterStopsAtFive) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20);
  m->FillColor = clRed;
  Open();
  SelectOnly({m});
  const int fill = Row("FillColor");
  // Makes a different row current, so that the FillColor row is painted as an ordinary row with
  // its swatch.
  Insp()->SelectRow(Row("Name"));
  Insp()->PaintGrid();
  const int y = fill * Insp()->RowHeight;
  // Samples a point inside the value cell, 5 pixels right of the splitter and 6 below the top of
  // the row.
  EXPECT_EQ(Insp()->GridBitmap.pixelColor(Insp()->SplitPos + 5, y + 6), QColor(Qt::red));
  EXPECT_EQ(Insp()->RowCaption(Row("Left")), QStringLiteral("Left"));
  RMGetLocale()->LocalPropNames = true;
  EXPECT_EQ(Insp()->RowCaption(Row("Left")), QStringLiteral("左边距"));
  EXPECT_EQ(Insp()->LocalNames.IndexOf("Enabled"), -1);  // "Enabled=" names nothing
  const int split = Insp()->SplitPos;
  // Pressing exactly on the splitter position starts the drag; the moves that follow carry true
  // for the held button.
  Insp()->GridMouseDown(QPoint(split, 3));
  EXPECT_TRUE(Insp()->Splitting);
  Insp()->GridMouseMove(QPoint(40, 3), true);
  EXPECT_EQ(Insp()->SplitPos, 40);
  // A position of 5 is refused and the splitter stays at 40 instead of being clamped, while 6 is
  // accepted.
  Insp()->GridMouseMove(QPoint(5, 3), true);
  EXPECT_EQ(Insp()->SplitPos, 40);
  Insp()->GridMouseMove(QPoint(6, 3), true);
  EXPECT_EQ(Insp()->SplitPos, 6);
  Insp()->GridMouseUp();
  EXPECT_FALSE(Insp()->Splitting);
}

TEST_F(InspectorTest, CollapsesToItsCaptionAndF11BringsItBack) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20);
  Open();
  SelectOnly({m});
  // Remembered before collapsing, since F11 has to bring back this exact height.
  const int full = Insp()->height();
  Insp()->ToggleCollapsed();
  EXPECT_TRUE(Insp()->Collapsed());
  EXPECT_FALSE(Insp()->CB1->isVisible());
  // Hidden as well as collapsed, so the single key press has to undo both. Its true result reports
  // the key as handled.
  Insp()->hide();
  EXPECT_TRUE(form->DesignerKeyDown(Qt::Key_F11, Qt::NoModifier));
  EXPECT_TRUE(Insp()->isVisible());
  EXPECT_FALSE(Insp()->Collapsed());
  EXPECT_EQ(Insp()->height(), full);
  EXPECT_TRUE(Insp()->CB1->isVisible());
}

TEST_F(InspectorTest, ItsCaptionMovesTheWindowOnADragAndCollapsesItOnADoubleClick) {
  AddPage();
  Open();
  // A move hands the mouse to the window manager, which then keeps the
  // second click of a double click: it starts only once the mouse is dragged.
  int moves = 0;
  const auto saved = TRMInspForm::SystemMove;
  TRMInspForm::SystemMove = [&moves](QWindow*) { ++moves; };
  QWidget* caption = Insp()->CaptionStrip;
  // A Qt move event names no button of its own and reports the held ones separately, hence the
  // NoButton for moves.
  auto send = [caption](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent e(type, at, caption->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                  Qt::NoModifier);
    QApplication::sendEvent(caption, &e);
  };
  // Press, release, double click, release is the order in which Qt delivers a double click. A move
  // started on the first press would already show in the counter.
  send(QEvent::MouseButtonPress, QPoint(20, 5), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, QPoint(20, 5), Qt::NoButton);
  send(QEvent::MouseButtonDblClick, QPoint(20, 5), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, QPoint(20, 5), Qt::NoButton);
  EXPECT_EQ(moves, 0);
  EXPECT_TRUE(Insp()->Collapsed());
  send(QEvent::MouseButtonPress, QPoint(20, 5), Qt::LeftButton);
  send(QEvent::MouseMove, QPoint(21, 5), Qt::LeftButton);  // within the drag distance
  EXPECT_EQ(moves, 0);
  // One pixel beyond the platform's drag distance, measured from the press at x = 20, is enough to
  // start the move exactly once.
  send(QEvent::MouseMove, QPoint(20 + QApplication::startDragDistance() + 1, 5), Qt::LeftButton);
  EXPECT_EQ(moves, 1);
  send(QEvent::MouseButtonRelease, QPoint(40, 5), Qt::NoButton);
  // The hook is static and not covered by TearDown(), so it is put back here.
  TRMInspForm::SystemMove = saved;
}

TEST_F(InspectorTest, ObjectComboListsObjectsAndPagesAndPicks) {
  TRMPage* page = AddPage();
  AddPage();
  TRMMemoView* a = Add(page, 10, 10, 40, 20, "Memo1");
  Add(page, 10, 40, 40, 20, "Memo2");
  Open();
  QStringList items;
  // Called directly, as the combo box would: the objects of the current page come first, followed
  // by the pages of the report.
  Insp()->OnListObjects(items);
  EXPECT_EQ(items, (QStringList{"Memo1", "Memo2", "Page1", "Page2"}));
  Insp()->OnObjectPicked("Memo1");
  EXPECT_TRUE(a->Selected);
  EXPECT_EQ(Insp()->ObjectName, QStringLiteral("Memo1"));
  EXPECT_EQ(Insp()->CB1->currentText(), QStringLiteral("Memo1"));
  // Picking a page name switches the designer to that page, and the inspector follows to it.
  Insp()->OnObjectPicked("Page2");
  EXPECT_EQ(form->CurrentPageIndex, 1);
  EXPECT_EQ(Insp()->ObjectName, QStringLiteral("Page2"));
}

TEST_F(InspectorTest, ClosingTheDesignerFreesTheInspectorWithoutCallbacks) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20);
  Open();
  SelectOnly({m});
  // A QPointer turns null when its object is destroyed, which makes the freeing visible without
  // touching the freed inspector.
  QPointer<TRMInspForm> insp = Insp();
  Insp()->SelectRow(Row("Left"));
  Insp()->Edit1->setText("55");
  // setText() clears the modified flag, so it is set by hand to imitate typing that was not yet
  // confirmed.
  Insp()->Edit1->setModified(true);
  form.reset();
  EXPECT_TRUE(insp.isNull());
  // The pending 55 is dropped rather than applied on closing. The memo can still be read because
  // the report outlives the designer.
  EXPECT_EQ(m->Left, 10);
}

}  // namespace
