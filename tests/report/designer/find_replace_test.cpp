// The designer's find-and-replace window: what matches, the scan in page
// order while the window stays usable, replacing with its questions, and
// closing during a scan.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "designer_fixture.h"
#include "platform/core/message_box.h"
#include "report/designer/rm_find_replace_form.h"

namespace {

class FindReplaceTest : public DesignerTest {
 public:
  TRMFindReplaceForm* OpenFind() {
    form->padEditReplace->trigger();
    return form->FindReplaceForm;
  }
  // Processes events until the scan ends (bounded).
  bool WaitDone(TRMFindReplaceForm* f) {
    QDeadlineTimer deadline(20000);
    while (f->Searching() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return !f->Searching();
  }
  QStringList Listed(TRMFindReplaceForm* f) {
    QStringList out;
    for (int i = 0; i < f->ListView1->topLevelItemCount(); ++i) out.append(f->ListView1->topLevelItem(i)->text(0));
    return out;
  }
  TRMMemoView* Memo(TRMPage* page, const QString& name, const QString& text, const QString& script = {}) {
    TRMMemoView* m = Add(page, 10, 10 + 30 * page->ObjectCount(), 60, 20, name);
    m->Memo = text.split(u'|');
    if (!script.isEmpty()) m->BeforePrintScript = QStringList{script};
    m->ObjectID = 100 + page->ObjectCount();
    return m;
  }
};

TEST_F(FindReplaceTest, WhatMatches) {
  TRMPage* page = AddPage();
  Memo(page, "M1", "检查 Result|second line", "if Value > 0 then");
  Open();
  TRMFindReplaceForm* f = OpenFind();
  struct Case {
    const char* search;
    bool caseInsensitive, memo, script;
    bool matches;
  } cases[] = {
      {"result", true, true, false, true},
      {"result", false, true, false, false},
      {"Result", false, true, false, true},
      {"SECOND", true, true, false, true},
      {"value", true, true, false, false},  // only in the script
      {"value", true, true, true, true},
      {"value", true, false, true, true},
      {"检查", false, false, true, false},
      {"", true, true, true, false},                 // an empty search text finds nothing
      {".*", true, true, true, false},               // plain text, never a pattern
      {"Result\nsecond", false, true, false, true},  // across the line break
      {"Result second", false, true, false, false},  // lines are not run together
  };
  for (const Case& c : cases) {
    f->cmbSearch->setEditText(c.search);
    f->chkCase->setChecked(c.caseInsensitive);
    f->chkMemo->setChecked(c.memo);
    f->chkScript->setChecked(c.script);
    EXPECT_EQ(f->Matches(0), c.matches) << c.search << " " << c.caseInsensitive << c.memo << c.script;
  }
}

TEST_F(FindReplaceTest, SearchListsInPageOrderWhileTheWindowAnswers) {
  TRMPage* page = AddPage();
  // More objects than the first slice visits, which runs in the click.
  constexpr int kCount = 20000;
  for (int i = 0; i < kCount; ++i) {
    auto m = std::make_unique<TRMMemoView>();
    m->Name = QStringLiteral("Memo%1").arg(i);
    m->ObjectID = i + 1;
    m->Memo = QStringList{i % 2 ? QStringLiteral("normal") : QStringLiteral("abnormal finding")};
    page->AddObject(std::move(m));
  }
  Open();
  TRMFindReplaceForm* f = OpenFind();
  f->cmbSearch->setEditText("ABNORMAL");
  int ticks = 0;
  QTimer tick;
  tick.setInterval(10);
  QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
  tick.start();
  f->btnSearch->click();
  ASSERT_TRUE(f->Searching());
  EXPECT_FALSE(f->btnSearch->isEnabled());
  EXPECT_TRUE(f->btnStop->isEnabled());
  EXPECT_TRUE(f->Stop1->isEnabled());
  QElapsedTimer took;
  took.start();
  ASSERT_TRUE(WaitDone(f));
  const QStringList listed = Listed(f);
  ASSERT_EQ(listed.size(), kCount / 2);
  for (int k = 0; k < listed.size(); ++k) ASSERT_EQ(listed[k], QStringLiteral("Memo%1").arg(2 * k));
  EXPECT_EQ(f->ListView1->topLevelItem(1)->text(1), "3");
  EXPECT_EQ(f->ListView1->topLevelItem(1)->text(2), "abnormal finding");
  EXPECT_TRUE(f->btnSearch->isEnabled());
  EXPECT_FALSE(f->btnStop->isEnabled());
  EXPECT_TRUE(f->btnReplace->isEnabled());
  EXPECT_TRUE(f->ClearResults1->isEnabled());
  if (took.elapsed() > 100) {
    EXPECT_GT(ticks, 0);  // a long scan let the timer run
  }
  // Selecting a line selects its object in the designer.
  f->ListView1->setCurrentItem(f->ListView1->topLevelItem(2));
  EXPECT_TRUE(page->Object(4)->Selected);
  EXPECT_EQ(SelectionCount, 1);
  EXPECT_EQ(Selected(page).size(), 1u);
}

TEST_F(FindReplaceTest, FoundLineShowsTheObjectsTexts) {
  TRMPage* page = AddPage();
  Memo(page, "M1", "first|second", "if Value > 0 then");
  Memo(page, "M2", "second only");
  Open();
  TRMFindReplaceForm* f = OpenFind();
  f->cmbSearch->setEditText("SECOND");
  f->btnSearch->click();
  // A page that fits in the first slice is done before the window paints.
  EXPECT_FALSE(f->Searching());
  EXPECT_TRUE(f->btnSearch->isEnabled());
  ASSERT_EQ(f->ListView1->topLevelItemCount(), 2);
  const QTreeWidgetItem* line = f->ListView1->topLevelItem(0);
  EXPECT_EQ(line->text(0), "M1");
  EXPECT_EQ(line->text(1), QString::number(page->Object(0)->ObjectID));
  EXPECT_EQ(line->text(2), "first\nsecond");
  EXPECT_EQ(line->text(3), "if Value > 0 then");
  EXPECT_EQ(f->ListView1->topLevelItem(1)->text(3), "");
  for (int column : {1, 2, 3}) EXPECT_EQ(line->textAlignment(column), int(Qt::AlignCenter)) << column;
  EXPECT_EQ(line->textAlignment(0), 0);
}

TEST_F(FindReplaceTest, EmptyPageAndRememberedTexts) {
  AddPage();
  Open();
  TRMFindReplaceForm* f = OpenFind();
  EXPECT_EQ(form->FindReplaceForm, OpenFind());  // one window
  for (const char* text : {"abc", "abc", "  ", "abc"}) {
    f->cmbSearch->setEditText(text);
    f->btnSearch->click();
    ASSERT_TRUE(WaitDone(f));
  }
  ASSERT_EQ(f->cmbSearch->count(), 1);
  EXPECT_EQ(f->cmbSearch->itemText(0), "abc");
  EXPECT_TRUE(Listed(f).isEmpty());
  EXPECT_TRUE(f->btnSearch->isEnabled());
  EXPECT_FALSE(f->btnReplace->isEnabled());
}

// Ctrl+F opens the window with the keys in its search box, also when it is
// open behind the designer already: what the user types next is searched
// for, not taken by the design surface.
TEST_F(FindReplaceTest, TheWindowTakesTheKeysInItsSearchBox) {
  AddPage();
  Open();
  const auto activeWithin = [](QWidget* w) {
    QDeadlineTimer deadline(5000);
    while (QApplication::activeWindow() != w && !deadline.hasExpired())
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    return QApplication::activeWindow() == w;
  };
  for (const char* round : {"first opened", "opened again"}) {
    form->activateWindow();
    ASSERT_TRUE(activeWithin(form.get())) << round;
    TRMFindReplaceForm* f = OpenFind();
    EXPECT_TRUE(activeWithin(f)) << round;
    EXPECT_TRUE(f->cmbSearch->hasFocus() || f->cmbSearch->lineEdit()->hasFocus()) << round;
  }
}

TEST_F(FindReplaceTest, ReplaceAsksPerSelectedLine) {
  struct Case {
    const char* name;
    std::vector<int> answers;  // per question
    QStringList expected;      // texts of M1, M2, M3 afterwards
    int questions;
  } cases[] = {
      {"all at the first", {mrAll}, {"new 1", "new 2", "new 3"}, 1},
      {"yes, no, yes", {mrYes, mrNo, mrYes}, {"new 1", "old 2", "new 3"}, 3},
      {"no then all", {mrNo, mrAll}, {"old 1", "new 2", "new 3"}, 2},
      {"cancel", {mrCancel}, {"old 1", "old 2", "old 3"}, 1},
  };
  TRMPage* page = AddPage();
  TRMMemoView* m[3] = {Memo(page, "M1", "old 1"), Memo(page, "M2", "old 2"), Memo(page, "M3", "old 3")};
  Open();
  TRMFindReplaceForm* f = OpenFind();
  for (const Case& c : cases) {
    for (int i = 0; i < 3; ++i) m[i]->Memo = QStringList{QStringLiteral("old %1").arg(i + 1)};
    f->cmbSearch->setEditText("OLD");
    f->cmbReplace->setEditText("new");
    f->btnSearch->click();
    ASSERT_TRUE(WaitDone(f));
    f->ListView1->selectAll();
    form->SetModified(false);
    endo::ScopedMessageHandler box;
    size_t asked = 0;
    box.OnMessage = [&](const endo::MessageRequest& r) {
      EXPECT_EQ(r.text, "替换:\nOLD\n\n为:new");
      EXPECT_EQ(r.buttons, mbYes | mbNo | mbCancel | mbAll);
      return asked < c.answers.size() ? c.answers[asked++] : mrNo;
    };
    f->Replace1->trigger();  // the popup item runs Replace
    EXPECT_EQ(int(box.Messages().size()), c.questions) << c.name;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m[i]->Memo, QStringList{c.expected[i]}) << c.name << " " << i;
    EXPECT_EQ(form->GetModified(), c.expected != QStringList({"old 1", "old 2", "old 3"})) << c.name;
  }
  // No line selected: the reason, and nothing else.
  f->ListView1->clearSelection();
  endo::ScopedMessageHandler box;
  f->btnReplace->click();
  EXPECT_EQ(box.Texts(), QStringList{"没有选择对象"});
}

TEST_F(FindReplaceTest, ReplaceAllAsksOnceAndReplacesEveryMatchingObject) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Memo(page, "M1", "Fever|fever again", "fever();");
  TRMMemoView* b = Memo(page, "M2", "cough");
  Open();
  TRMFindReplaceForm* f = OpenFind();
  f->cmbSearch->setEditText("FEVER");
  f->cmbReplace->setEditText("发热");
  f->chkScript->setChecked(true);
  {
    endo::ScopedMessageHandler box(IDNO);
    f->btnReplaceAll->click();
    ASSERT_EQ(box.Messages().size(), 1u);
    EXPECT_EQ(box.Messages()[0].text, "全部替换:\nFEVER\n\n为:发热");
    EXPECT_FALSE(f->Searching());
  }
  EXPECT_EQ(a->Memo, QStringList({"Fever", "fever again"}));
  form->SetModified(false);
  endo::ScopedMessageHandler box(IDYES);
  f->ReplaceAll1->trigger();  // the popup item runs Replace all
  ASSERT_TRUE(WaitDone(f));
  EXPECT_EQ(a->Memo, QStringList({"发热", "发热 again"}));
  EXPECT_EQ(a->BeforePrintScript, QStringList{"发热();"});
  EXPECT_EQ(b->Memo, QStringList{"cough"});
  EXPECT_TRUE(form->GetModified());
  EXPECT_TRUE(Listed(f).isEmpty());  // the list is not touched
}

TEST_F(FindReplaceTest, ClosingDuringAScanStopsBeforeTheNextObject) {
  TRMPage* page = AddPage();
  // More objects than one slice visits: the scan reads the stored lines in
  // place, so a few thousand fit in one slice.
  constexpr int kCount = 30000;
  for (int i = 0; i < kCount; ++i) Memo(page, QStringLiteral("M%1").arg(i), "match");
  Open();
  TRMFindReplaceForm* f = OpenFind();
  f->cmbSearch->setEditText("match");
  f->btnSearch->click();
  QApplication::processEvents();  // at most one slice
  const int listedBefore = f->ListView1->topLevelItemCount();
  f->btnClose->click();
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(f->ListView1->topLevelItemCount(), 0);
  ASSERT_TRUE(WaitDone(f));
  EXPECT_EQ(f->ListView1->topLevelItemCount(), 0);
  EXPECT_LT(listedBefore, kCount);
  // The designer closes during a scan: nothing is touched afterwards.
  f = OpenFind();
  f->btnSearch->click();
  QApplication::processEvents();
  EXPECT_TRUE(f->Searching());
  QPointer<TRMFindReplaceForm> watch = f;
  form.reset();
  EXPECT_FALSE(watch);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

}  // namespace
