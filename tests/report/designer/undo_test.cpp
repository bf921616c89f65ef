// The designer's undo and redo lists, paste from the designer clipboard and
// the z-order commands.
#include <gmock/gmock.h>

#include <QAction>
#include <QLineEdit>
#include <QSet>
#include <functional>

#include "designer_fixture.h"
#include "report/designer/rm_insp_form.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_view_record.h"

namespace {

// Commands run on a live form, and results are read back from the page's object list, the
// SelectionCount global and the form's UndoList and RedoList. The clipboard is reached through a
// free function rather than the form, so SetUp empties it; otherwise entries copied by one test
// could be pasted by the next.
class UndoTest : public DesignerTest {
 public:
  void SetUp() override {
    DesignerTest::SetUp();
    RMDesignerClipboard().clear();
  }
  // Sets the Selected flags directly, without mouse input, and then recounts SelectionCount from
  // the page, so flag and count agree as the commands expect. A view that is not on the page adds
  // nothing to the count. The tests call it after Open().
  void Select(TRMPage* page, std::initializer_list<TRMView*> views) {
    Surface()->UnselectAll();
    for (TRMView* v : views) v->Selected = true;
    SelectionCount = 0;
    for (int i = 0; i < page->ObjectCount(); ++i) SelectionCount += page->Object(i)->Selected ? 1 : 0;
  }
  // Names come in page order, which is also the z-order: index 0 is at the back and the last entry
  // in front. The z-order tests compare these lists directly.
  QStringList Names(TRMPage* page) {
    QStringList out;
    for (int i = 0; i < page->ObjectCount(); ++i) out << page->Object(i)->Name;
    return out;
  }
};

// An entry holds the state before its change, so change i stores Left = i - 1. After 101 changes
// the entry with Left 0 has been dropped, and the remaining 100 hold Left 1 to 100. A hundred
// undos therefore end at 1, not 0.
TEST_F(UndoTest, TheHundredAndFirstChangeDropsTheFirst) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 0, 0, 40, 20, "M");
  Open();
  for (int i = 1; i <= 101; ++i) {
    Select(page, {m});
    // RecordUndo has to come before the assignment, because it saves the selected objects as they
    // are at that moment.
    form->RecordUndo(rmukModify);
    m->Left = i;
  }
  EXPECT_EQ(form->UndoList.size(), 100u);
  for (int i = 0; i < 100; ++i) form->btnUndoClick();
  EXPECT_EQ(m->Left, 1);  // the state after the first change
  EXPECT_FALSE(form->padUndo->isEnabled());
  EXPECT_TRUE(form->padRedo->isEnabled());
  // A click on an empty list must leave the object alone and must not add a redo entry either,
  // which is why RedoList is still expected to hold 100 below.
  form->btnUndoClick();  // nothing left
  EXPECT_EQ(m->Left, 1);
  EXPECT_EQ(form->RedoList.size(), 100u);
}

TEST_F(UndoTest, UndoOfAModifyRestoresEveryPropertyAndRedoTheChange) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 8, 16, 40, 20, "M");
  m->Memo = QStringList{"检查所见"};
  Open();
  Select(page, {m});
  form->RecordUndo(rmukModify);
  m->Left = 80;
  m->Top = 90;
  m->Memo = QStringList{"changed"};
  m->FillColor = clRed;
  form->btnUndoClick();
  ASSERT_EQ(page->ObjectCount(), 1);
  // The object is fetched from the page again, so the checks hold for what the page now contains
  // rather than for the old pointer.
  TRMView* back = page->Object(0);
  EXPECT_EQ(Bounds(back), QRect(8, 16, 40, 20));
  EXPECT_EQ(back->Memo, QStringList{"检查所见"});
  EXPECT_EQ(back->FillColor, clNone);
  // Undo leaves nothing selected, and the global count has to follow the flag, or later commands
  // would work with a wrong selection.
  EXPECT_FALSE(back->Selected);
  EXPECT_EQ(SelectionCount, 0);
  // The values 80, 90 and "changed" were set after RecordUndo, so no undo entry contains them.
  // They can come back only because the undo saves the current state for redo before it restores
  // the old one.
  form->btnRedoClick();
  EXPECT_EQ(Bounds(page->Object(0)), QRect(80, 90, 40, 20));
  EXPECT_EQ(page->Object(0)->Memo, QStringList{"changed"});
  EXPECT_TRUE(form->GetModified());
}

// Redo has to bring the objects back under their former IDs, because history entries find their
// objects by ID; a new ID would cut the other entries off from them.
TEST_F(UndoTest, UndoOfAPasteRemovesThePastedObjectsAndRedoPutsThemBackWithIDsAndNames) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 40, 50, 40, 20, "A");
  TRMMemoView* b = Add(page, 100, 70, 40, 20, "B");
  Open();
  Select(page, {a, b});
  form->btnCopyClick();
  form->btnPasteClick();
  ASSERT_EQ(page->ObjectCount(), 4);
  EXPECT_EQ(SelectionCount, 2);
  // IDs and names are copied to locals because the undo takes these objects off the page.
  const qint32 id1 = page->Object(2)->ObjectID, id2 = page->Object(3)->ObjectID;
  const QString n1 = page->Object(2)->Name, n2 = page->Object(3)->Name;
  form->btnUndoClick();
  EXPECT_EQ(Names(page), (QStringList{"A", "B"}));
  form->btnRedoClick();
  ASSERT_EQ(page->ObjectCount(), 4);
  EXPECT_EQ(page->Object(2)->ObjectID, id1);
  EXPECT_EQ(page->Object(3)->ObjectID, id2);
  EXPECT_EQ(page->Object(2)->Name, n1);
  EXPECT_EQ(page->Object(3)->Name, n2);
}

// The clipboard keeps the original positions, so the second paste is shifted like the first: the
// topmost object goes from Top 50 to 0, and B goes from 70 to 20 by the same shift of -50.
TEST_F(UndoTest, PastingTwiceGivesNewUniqueNamesAndTheGroupMovesToTheTop) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 40, 50, 40, 20, "A");
  TRMMemoView* b = Add(page, 100, 70, 40, 20, "B");
  Open();
  Select(page, {a, b});
  form->btnCopyClick();
  form->btnPasteClick();
  form->btnPasteClick();
  ASSERT_EQ(page->ObjectCount(), 6);
  const QStringList names = Names(page);
  // A set drops duplicates, so a size of 6 means that the six names differ. The joined names are
  // printed on failure.
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 6) << names.join(QLatin1Char(',')).toStdString();
  // Not scrolled: Left kept, the topmost object at Top 0.
  EXPECT_EQ(Bounds(page->Object(4)), QRect(40, 0, 40, 20));
  EXPECT_EQ(Bounds(page->Object(5)), QRect(100, 20, 40, 20));
  EXPECT_FALSE(RMDesignerClipboardEmpty());  // pasting leaves the clipboard
}

TEST_F(UndoTest, PastingWhileABandIsSelectedPutsTheObjectsOnTheBandsTopLine) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 40, 50, 40, 20, "A");
  TRMMemoView* b = Add(page, 100, 70, 40, 20, "B");
  TRMBandView* band = AddBand(page, 5, 300, 60, "Data");
  Open();
  Select(page, {a, b});
  form->btnCopyClick();
  Select(page, {band});
  form->btnPasteClick();
  ASSERT_EQ(page->ObjectCount(), 5);
  // A, B and the band hold indexes 0 to 2, so the pasted objects are 3 and 4. Both land on Top
  // 300, the band's own Top; the 20 pixels between A and B are not kept here.
  for (int i = 3; i < 5; ++i) EXPECT_EQ(page->Object(i)->Top, 300) << i;
  EXPECT_FALSE(band->Selected);
}

// Type 2 is the page header and type 5 the master data band. Three objects are copied, but the
// header is refused because the page has one, so 3 + 2 gives 5 objects. The refused band must not
// count as selected either, hence a SelectionCount of 2.
TEST_F(UndoTest, APageHeaderBandIsDroppedWhenThePageHasOneAndMasterDataAlwaysPastes) {
  TRMPage* page = AddPage();
  TRMBandView* header = AddBand(page, 2, 0, 40, "Header");
  TRMBandView* data = AddBand(page, 5, 60, 40, "Data");
  TRMMemoView* m = Add(page, 10, 70, 40, 20, "M");
  Open();
  Select(page, {header, data, m});
  form->btnCopyClick();
  form->btnPasteClick();
  ASSERT_EQ(page->ObjectCount(), 5);
  int headers = 0, datas = 0;
  for (int i = 0; i < page->ObjectCount(); ++i)
    if (auto* bv = dynamic_cast<TRMBandView*>(page->Object(i))) {
      headers += bv->GetBandType() == 2;
      datas += bv->GetBandType() == 5;
    }
  EXPECT_EQ(headers, 1);
  EXPECT_EQ(datas, 2);
  EXPECT_EQ(SelectionCount, 2);
}

TEST_F(UndoTest, APasteOfAnUnregisteredAddInClassAddsNothing) {
  TRMPage* page = AddPage();
  Add(page, 10, 10, 40, 20, "M");
  Open();
  // Derives from the memo so that a clipboard entry can be written from it; it differs in the
  // class name, for which no class is registered.
  class Unknown : public TRMMemoView {
   public:
    QString ClassName() const override { return QStringLiteral("TRMUnknownAddIn"); }
  };
  Unknown unknown;
  unknown.TypeCode = 10;
  // The valid memo goes in first on purpose. A paste that inserted entries one by one would have
  // added it before failing on the second, so the count of 1 and the empty UndoList show that a
  // failed paste leaves no partial result.
  RMDesignerClipboard().push_back(RMWriteClipboardEntry(*page->Object(0)));
  RMDesignerClipboard().push_back(RMWriteClipboardEntry(unknown));
  try {
    form->btnPasteClick();
    ADD_FAILURE() << "pasted";
  } catch (const EClassNotFound& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("TRMUnknownAddIn"));
  }
  EXPECT_EQ(page->ObjectCount(), 1);
  EXPECT_TRUE(form->UndoList.empty());
}

// B may not move, so A, C and E go to the end in their existing order, leaving B and D in front of
// them in the list: B, D, A, C, E. Sending C and E to the back likewise keeps C before E.
TEST_F(UndoTest, BringToFrontKeepsTheOrderAndRestrictedObjectsAndUndoRestoresIt) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 0, 0, 10, 10, "A");
  TRMMemoView* b = Add(page, 0, 0, 10, 10, "B");
  TRMMemoView* c = Add(page, 0, 0, 10, 10, "C");
  Add(page, 0, 0, 10, 10, "D");
  TRMMemoView* e = Add(page, 0, 0, 10, 10, "E");
  b->Restrictions = rmrDontMove;
  Open();
  Select(page, {a, b, c, e});
  form->btnBringtoFrontClick();
  EXPECT_EQ(Names(page), (QStringList{"B", "D", "A", "C", "E"}));
  form->btnUndoClick();
  EXPECT_EQ(Names(page), (QStringList{"A", "B", "C", "D", "E"}));
  form->btnRedoClick();
  EXPECT_EQ(Names(page), (QStringList{"B", "D", "A", "C", "E"}));
  // The pointers from before the undo and redo are used again: order entries rearrange the
  // existing objects instead of creating new ones.
  Select(page, {c, e});
  form->btnSendtoBackClick();
  EXPECT_EQ(Names(page), (QStringList{"C", "E", "B", "D", "A"}));
}

// An entry belongs to the page it was recorded on. With another page current, the click must
// neither touch the object nor use up the entry, so that it still works once the first page is
// current again.
TEST_F(UndoTest, UndoOnAnotherPageDoesNothingUntilTheUserReturns) {
  TRMPage* p1 = AddPage();
  TRMMemoView* m = Add(p1, 8, 8, 40, 20, "M");
  AddPage();
  Open();
  Select(p1, {m});
  form->RecordUndo(rmukModify);
  m->Left = 100;
  form->SetCurrentPage(1);
  form->btnUndoClick();
  EXPECT_EQ(m->Left, 100);
  EXPECT_EQ(form->UndoList.size(), 1u);
  form->SetCurrentPage(0);
  form->btnUndoClick();
  EXPECT_EQ(p1->Object(0)->Left, 8);
}

// Both objects are selected, but only "Gone" may be deleted. The undo therefore has to insert just
// what is missing from the page; putting back the whole selection would give a second "Kept".
TEST_F(UndoTest, UndoOfADeleteThatKeptAnObjectDoesNotInsertItTwice) {
  TRMPage* page = AddPage();
  Add(page, 0, 0, 10, 10, "A");
  TRMMemoView* kept = Add(page, 0, 20, 10, 10, "Kept");
  TRMMemoView* gone = Add(page, 0, 40, 10, 10, "Gone");
  kept->Restrictions = rmrDontDelete;
  Open();
  Select(page, {kept, gone});
  form->DeleteCommand();
  EXPECT_EQ(Names(page), (QStringList{"A", "Kept"}));
  form->btnUndoClick();
  EXPECT_EQ(Names(page), (QStringList{"A", "Kept", "Gone"}));
  form->btnRedoClick();  // deletes what the undo put back, nothing else
  EXPECT_EQ(Names(page), (QStringList{"A", "Kept"}));
}

TEST_F(UndoTest, EntriesSkipObjectsThatAreGoneAndOrderEntriesKeepUnrecordedObjects) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 0, 0, 10, 10, "A");
  TRMMemoView* b = Add(page, 0, 0, 10, 10, "B");
  TRMMemoView* hidden = Add(page, 0, 0, 10, 10, "Hidden");
  // An order entry cannot list this object, yet undo must not lose it when it rebuilds the order:
  // A and B return to their places and Hidden stays on the page.
  hidden->Flags |= 0x4000;  // never recorded
  Open();
  Select(page, {a});
  form->btnBringtoFrontClick();
  EXPECT_EQ(Names(page), (QStringList{"B", "Hidden", "A"}));
  form->btnUndoClick();
  EXPECT_EQ(Names(page), (QStringList{"A", "B", "Hidden"}));

  // A modify entry whose object was deleted since: skipped, nothing else
  // assigned.
  Select(page, {b});
  form->RecordUndo(rmukModify);
  b->Left = 50;
  // Index 1 is b. Deleting through the page rather than with DeleteCommand records nothing, so the
  // modify entry stays the latest one and is what the next undo replays.
  page->Delete(1);
  form->btnUndoClick();
  EXPECT_EQ(Names(page), (QStringList{"A", "Hidden"}));
  EXPECT_EQ(page->Object(0)->Left, 0);
}

// The entry finds its target by ID, not by class or name, so a plain memo that carries the
// recorded ID receives the calc memo's bounds, text and name. Redo must then return the memo's own
// values from just before the undo.
TEST_F(UndoTest, AModifyEntryReplayedOnAnObjectOfAnotherClassAssignsEveryRecordedProperty) {
  TRMPage* page = AddPage();
  auto* calc = Add<TRMCalcMemoView>(page, 8, 16, 40, 20, "C");
  calc->Memo = QStringList{"recorded"};
  Open();
  Select(page, {calc});
  form->RecordUndo(rmukModify);
  // The object of that ID is now a plain memo.
  const qint32 id = calc->ObjectID;
  page->Delete(0);
  TRMMemoView* memo = Add(page, 90, 90, 10, 10, "M");
  memo->ObjectID = id;
  form->btnUndoClick();
  ASSERT_EQ(page->Object(0), memo);
  EXPECT_EQ(Bounds(memo), QRect(8, 16, 40, 20));
  EXPECT_EQ(memo->Memo, QStringList{"recorded"});
  EXPECT_EQ(memo->Name, "C");
  form->btnRedoClick();
  EXPECT_EQ(Bounds(memo), QRect(90, 90, 10, 10));
  EXPECT_TRUE(memo->Memo.isEmpty());
  EXPECT_EQ(memo->Name, "M");
}

TEST_F(UndoTest, UndoAndRedoOfAModifyAlternateTheSameObjectBetweenBothStatesWithItsName) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 8, 16, 40, 20, "M");
  Open();
  Select(page, {m});
  form->RecordUndo(rmukModify);
  m->Name = QStringLiteral("N");
  m->Left = 80;
  m->Memo = QStringList{"changed"};
  // Two rounds are needed because each undo has to build a fresh redo entry and each redo a fresh
  // undo entry; a state lost on the way would show up only in the second round.
  for (int round = 0; round < 2; ++round) {
    form->btnUndoClick();
    // The pointer must stay the same: a modify is replayed by assigning to the existing object, so
    // other holders of the pointer remain valid. The lookup cannot rest on the name, since the
    // object is called "N" when the entry for "M" is replayed.
    ASSERT_EQ(page->Object(0), m);
    EXPECT_EQ(m->Name, "M") << round;
    EXPECT_EQ(m->Left, 8) << round;
    EXPECT_TRUE(m->Memo.isEmpty()) << round;
    form->btnRedoClick();
    ASSERT_EQ(page->Object(0), m);
    EXPECT_EQ(m->Name, "N") << round;
    EXPECT_EQ(m->Left, 80) << round;
    EXPECT_EQ(m->Memo, QStringList{"changed"}) << round;
  }
}

TEST_F(UndoTest, AfterAPasteTheInspectorListsThePastedObjectsBeforeTheNextInput) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 40, 50, 40, 20, "A");
  TRMMemoView* b = Add(page, 100, 70, 40, 20, "B");
  Open();
  Select(page, {a, b});
  form->btnCopyClick();
  Select(page, {a});
  // Puts A into the inspector first, so that the null CurrentObject after the paste shows a real
  // change and not the initial state.
  form->RefreshInspectorAndStatus();
  ASSERT_EQ(form->Inspector->CurrentObject, a);
  form->btnPasteClick();
  // Lets queued work run without sending any mouse or key input, so the inspector has to catch up
  // from the paste alone.
  QApplication::processEvents();
  EXPECT_EQ(form->Inspector->CurrentObject, nullptr);  // two objects selected
  EXPECT_EQ(form->Inspector->ObjectName, QString());
  ASSERT_GT(form->Inspector->RowCount(), 0);
  // One paste selected: its rows and name.
  form->btnUndoClick();
  Select(page, {b});
  form->btnCopyClick();
  form->btnPasteClick();
  QApplication::processEvents();
  ASSERT_EQ(page->ObjectCount(), 3);
  EXPECT_EQ(form->Inspector->CurrentObject, page->Object(2));
  EXPECT_EQ(form->Inspector->ObjectName, page->Object(2)->Name);
}

// Names are compared without regard to case and across pages. First paste: Memo1 becomes Memo3,
// Memo2 becomes Memo5 because 3 was just given out and memo4 exists on the other page, and "Free"
// is kept. Second paste: "Free" is now taken as well, so the three become Memo6, Memo7 and Memo8.
TEST_F(UndoTest, APasteNamesEachObjectPastTheNamesOfEveryPageAndOfTheObjectsPastedBeforeIt) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 40, 50, 40, 20, "Memo1");
  TRMMemoView* b = Add(page, 100, 70, 40, 20, "Memo2");
  TRMMemoView* c = Add(page, 160, 70, 40, 20, "Free");
  Add(AddPage(), 0, 0, 40, 20, "memo4");  // another page, other case
  Open();
  Select(page, {a, b, c});
  form->btnCopyClick();
  page->Delete(2);  // "Free" is no longer taken
  form->btnPasteClick();
  form->btnPasteClick();
  EXPECT_EQ(Names(page), (QStringList{"Memo1", "Memo2", "Memo3", "Memo5", "Free", "Memo6", "Memo7", "Memo8"}));
}

// A change made after an undo starts a new history: what was undone can no
// longer be redone over it, whatever kind of change it is.
TEST_F(UndoTest, ANewChangeAfterAnUndoEmptiesTheRedoList) {
  struct Case {
    const char* name;
    std::function<void(TRMDesignerForm*, TRMMemoView*)> change;
  };
  // The cases go through different commands, because each command has to see to it that the redo
  // list is emptied. A new command that changes objects belongs in this table.
  const Case cases[] = {
      {"move by key", [](TRMDesignerForm* f, TRMMemoView*) { f->NudgeSelection(0, 4, false); }},
      {"frame width",
       [](TRMDesignerForm* f, TRMMemoView*) {
         // ApplyFormatting gets no width argument, so the value has to be in the edit box before
         // the call.
         f->edtFrameWidth->setText(QStringLiteral("3"));
         f->ApplyFormatting(6);
       }},
      {"frame lines", [](TRMDesignerForm* f, TRMMemoView*) { f->ApplyFormatting(20); }},
      {"delete", [](TRMDesignerForm* f, TRMMemoView*) { f->DeleteCommand(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The form goes first, while the report it was opened on still exists. RMActiveReport is then
    // pointed at the new report, as the old one has been destroyed by the assignment.
    form.reset();
    report = std::make_unique<TRMReport>();
    RMActiveReport = report.get();
    TRMPage* page = AddPage();
    TRMMemoView* m = Add(page, 8, 16, 40, 20, "M");
    Open();
    Select(page, {m});
    form->NudgeSelection(8, 0, false);  // the change that is undone
    form->btnUndoClick();
    // Without an entry here, the later check for an empty RedoList would pass without proving
    // anything.
    ASSERT_EQ(form->RedoList.size(), 1u);
    // Looked up by name again, so the test does not depend on the undo having kept the same
    // object.
    m = static_cast<TRMMemoView*>(page->FindObject(QStringLiteral("M")));
    ASSERT_TRUE(m);
    Select(page, {m});
    c.change(form.get(), m);
    EXPECT_TRUE(form->RedoList.empty());
    EXPECT_FALSE(form->padRedo->isEnabled());
    EXPECT_FALSE(form->btnRedo->isEnabled());
    // Redo changes nothing: the page stays as the new change left it.
    auto state = [page] {
      // Covers what the cases change: position, the top line's width and visibility, and, through
      // the number of entries, a deleted object.
      QStringList out;
      for (int i = 0; i < page->ObjectCount(); ++i) {
        const TRMView* v = page->Object(i);
        out << QStringLiteral("%1 %2,%3 %4 %5")
                   .arg(v->Name)
                   .arg(v->Left)
                   .arg(v->Top)
                   .arg(double(v->TopLine.Width))
                   .arg(v->TopLine.Visible);
      }
      return out;
    };
    const QStringList before = state();
    form->btnRedoClick();
    EXPECT_EQ(state(), before);
  }
}

// A drag with the mouse is one step: one Undo puts back every object it
// moved (a band's memos that joined its drag, the object linked to a memo,
// an Alt step shorter than the grid, the two objects of a shared border)
// and Redo moves them again.
TEST_F(UndoTest, OneUndoPutsBackEverythingADragMovedAndRedoMovesItAgain) {
  // The steps get the fixture as an argument because they need its mouse helpers and the form.
  // gridAlign is applied before the drag starts.
  struct Case {
    const char* what;
    bool gridAlign;
    std::function<void(UndoTest&)> drag;
  } cases[] = {
      {"a band dragged by its free part", true,
       [](UndoTest& t) {
         // The point (400, 250) is inside the band, which spans 200 to 260 vertically, but to the
         // right of both memos, which end at 260, so the press takes hold of the band itself.
         t.Drag(QPoint(400, 250), {QPoint(400, 260), QPoint(400, 270)});
       }},
      {"a band whose drag begins with a move in place (no grid)", false,
       [](UndoTest& t) {
         // The first move repeats the press point, a distance of 0, so the drag is under way
         // before anything has moved. The single step must still cover the 20 pixels that follow,
         // memos included.
         t.Drag(QPoint(400, 250), {QPoint(400, 250), QPoint(400, 252), QPoint(400, 270)});
       }},
      {"a memo that moves the object linked to it", true,
       [](UndoTest& t) {
         // The press at (120, 410) hits Below, which covers 100 to 180 by 400 to 420. Its LinkName
         // points to Items, so both objects have to be part of the one step.
         TRMView* below = t.form->CurrentPage()->FindObject(QStringLiteral("Below"));
         below->Flags |= flLinked;
         below->LinkName = QStringLiteral("Items");
         t.Drag(QPoint(120, 410), {QPoint(130, 420), QPoint(140, 430)});
       }},
      {"a memo moved with Alt by less than a grid step", true,
       [](UndoTest& t) { t.Drag(QPoint(120, 410), {QPoint(123, 411)}, Qt::AltModifier); }},
      {"the shared border of two memos", true,
       [](UndoTest& t) {
         t.Click(QPoint(120, 220));
         t.Click(QPoint(220, 220), Qt::ShiftModifier);
         // Items ends at 100 + 80 = 180, exactly where Diagnosis begins, so with both selected a
         // hover at 181 is on the shared border.
         t.Hover(QPoint(181, 220));
         // A failed ASSERT leaves only this lambda. The drag is then skipped and the loop goes on,
         // where the "moved nothing" check fails too.
         ASSERT_EQ(t.Surface()->CursorKind, TRMDesignerPage::crHSplit);
         t.Drag(QPoint(181, 220), {QPoint(189, 220)});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    report->Pages()->Clear();
    TRMPage* page = AddPage();
    AddBand(page, 5, 200, 60, "MasterData1");
    Add(page, 100, 210, 80, 20, "Items");
    Add(page, 180, 210, 80, 20, "Diagnosis");
    Add(page, 100, 400, 80, 20, "Below");
    Open();
    form->SetCurrentPage(0);  // the band takes the paper width when drawn
    form->SetGridAlign(c.gridAlign);
    auto bounds = [page] { return Layout(page); };
    // Taken after the page has been shown, since drawing changes the band's width. An earlier
    // snapshot would differ from the undone layout by that width.
    const std::string before = bounds();
    c.drag(*this);
    const std::string after = bounds();
    // Rules out a drag that missed its target, for which undo and redo would have nothing to
    // prove.
    EXPECT_NE(after, before) << "the drag moved nothing";
    ExpectUndoneAndRedone(page, before, after);
    // Closed before the next pass clears the report's pages, so no form is open on pages being
    // removed, and Open() starts with a new form and its own history.
    form.reset();
  }
}

}  // namespace
