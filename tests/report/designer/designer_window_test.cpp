// The designer window: its parts, the page it shows, its page tabs and the
// designer interface it implements.
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

#include "designer_fixture.h"
#include "platform/core/message_box.h"
#include "report/designer/rm_designer_component.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_registries.h"

namespace {

using WindowTest = DesignerTest;

// No page is added before Open, so the page found afterwards was made by opening the designer.
// Making it must not count as an edit, which is why GetModified is checked on the same window.
TEST_F(WindowTest, AReportWithoutPagesOpensWithOneNamedEmptyPage) {
  Open();
  ASSERT_EQ(report->Pages()->GetCount(), 1);
  EXPECT_EQ(report->Pages()->GetPage(0)->Name, "Page1");
  EXPECT_EQ(form->CurrentPage(), report->Pages()->GetPage(0));
  EXPECT_EQ(form->CurrentPageIndex, 0);
  EXPECT_EQ(form->Tab1->count(), 1);
  // The tab shows a caption of its own, "页1", and not the page's Name "Page1".
  EXPECT_EQ(form->Tab1->tabText(0), "页1");
  EXPECT_FALSE(form->GetModified());
  EXPECT_TRUE(form->OB1->isChecked());
}

TEST_F(WindowTest, StartValuesOfTheSettings) {
  Open();
  EXPECT_TRUE(form->GridShow);
  EXPECT_TRUE(form->GridAlign);
  EXPECT_EQ(form->GridSize, 4);
  EXPECT_EQ(form->Units, 0);
  EXPECT_FALSE(form->EditAfterInsert);
  EXPECT_EQ(form->Selection, 0);
  // With 5 the page is centred across the view; the placement test below relies on this start
  // value and then switches to 3, which puts the page at the left margin.
  EXPECT_EQ(form->PagePosition, 5);
  EXPECT_TRUE(form->UseTableName);
  EXPECT_EQ(form->PropertyValues.size(), size_t(TRMDesignerForm::kPropertyValueCount));
  EXPECT_EQ(form->GridBrushBitmap.size(), QSize(8, 8));
  EXPECT_EQ(NewMemoFontName, "宋体");
  EXPECT_EQ(NewMemoFontSize, 10);
  EXPECT_EQ(NewMemoCharset, 134);
  EXPECT_EQ(NewObjectFrameSides, 15);
  EXPECT_EQ(NewObjectFillColor, clNone);
}

TEST_F(WindowTest, ThePageIsPlacedAtScreenScaleInTheTealScrollBox) {
  TRMPage* page = AddPage();
  Open();
  const int w = page->PageInfo.PageWidth, h = page->PageInfo.PageHeight;
  ASSERT_GT(w, 0);
  EXPECT_EQ(Surface()->size(), QSize(w, h));
  EXPECT_EQ(Surface()->y(), 10);
  // Centring is checked only when the page fits the view. With a view 1000 wide and a page 794
  // wide the surface starts at (1000 - 794) / 2 = 103; in a narrower view the left edge is left
  // unchecked, so the test does not depend on the size of the window.
  const int client = form->ScrollBox1->viewport()->width();
  if (client - 11 >= w) {
    EXPECT_EQ(Surface()->x(), (client - w) / 2);
  }
  // The content reaches 10 pixels past the page on the right and below. A page of 794 x 1123
  // placed at x = 103 gives 103 + 794 + 10 = 907 by 10 + 1123 + 10 = 1143.
  EXPECT_EQ(form->ScrollContent->size(), QSize(Surface()->x() + w + 10, 10 + h + 10));
  form->PagePosition = 3;
  // The fields are set directly, so PlaceSurface has to be called after each change before the new
  // position or height can be read.
  Surface()->PlaceSurface();
  EXPECT_EQ(Surface()->x(), 10);
  form->UnlimitedHeight = true;
  Surface()->PlaceSurface();
  EXPECT_EQ(Surface()->height(), 3 * h);
}

TEST_F(WindowTest, APageWithoutPaperGetsAnEmptySurface) {
  TRMPage* page = AddPage();
  page->PageInfo.PageWidth = 0;
  page->PageInfo.PageHeight = 0;
  Add(page, 10, 10, 50, 20);
  Open();
  form->SetCurrentPage(0);
  EXPECT_TRUE(Surface()->BackingImage().isNull() || Surface()->BackingImage().size().isEmpty());
  // Nothing is expected after the click: it has to come through without a crash although there is
  // no image under it and the page still holds an object.
  Click(QPoint(0, 0));
}

TEST_F(WindowTest, CaptionNamesTheFileInFullModeAndUntitledOtherwise) {
  report->FileName = "/some/folder/A4-2.rmf";
  Open(true);
  EXPECT_EQ(form->windowTitle(), "报表设计器 - A4-2.rmf");
  // The first window is closed but the report keeps its FileName. The second caption therefore
  // shows that "未命名" comes from the mode passed to Open and not from a missing name.
  form.reset();
  Open(false);
  EXPECT_EQ(form->windowTitle(), "报表设计器 - 未命名");
}

}  // namespace

namespace {

// Writes a grab of the window when ENDO_DESIGNER_SHOTS names a folder.
void Shot(QWidget* w, const char* name) {
  const QString folder = qEnvironmentVariable("ENDO_DESIGNER_SHOTS");
  if (!folder.isEmpty()) w->grab().save(folder + QLatin1Char('/') + QString::fromLatin1(name));
}

TEST_F(WindowTest, TheExaminationTemplateOpensWithItsObjectsDrawn) {
  endo::ScopedMessageHandler messages;
  const bool loaded = report->LoadFromFile(QStringLiteral(ENDO_SOURCE_DIR "/resources/Print/A4-2.rmf"));
  // The collected messages are checked before the result, so that a failed load prints what the
  // loader said and not just "false".
  ASSERT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join('|').toStdString();
  ASSERT_TRUE(loaded);
  // The second load goes into a report that already holds the template's pages, and must succeed
  // too. The checks below run on its result.
  ASSERT_TRUE(report->LoadFromFile(QStringLiteral(ENDO_SOURCE_DIR "/resources/Print/A4-2.rmf")));
  TRMPage* page = report->Pages()->GetPage(0);
  ASSERT_GT(page->ObjectCount(), 0);
  Open();
  Shot(form.get(), "a4-2.png");
  // Every memo's frame corner marks are drawn in black on the white page.
  const QImage& img = Surface()->BackingImage();
  // Counts the memos really looked at; without it the loop would pass if every object were
  // skipped.
  int checked = 0;
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TRMView* v = page->Object(i);
    // Memos of 4 pixels or less in either direction are left out, as are objects of other kinds.
    if (!dynamic_cast<TRMMemoView*>(v) || v->Width <= 4 || v->Height <= 4) continue;
    if (!img.rect().contains(v->Left, v->Top)) continue;
    // The mask drops the alpha byte: opaque white 0xFFFFFFFF becomes 0xFFFFFF and fails, black
    // 0xFF000000 becomes 0 and passes. Any colour but white is accepted.
    EXPECT_NE(img.pixel(v->Left, v->Top) & 0xFFFFFF, 0xFFFFFFu) << v->Name.toStdString();
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace

namespace {

// Every control of the text and frame toolbars is shown with a glyph or a
// text, none laid over another, and the text toolbar is not pushed behind an overflow button.
TEST_F(WindowTest, TheTextAndFrameToolbarsShowEveryControlSideBySide) {
  AddPage();
  Open();
  for (QToolBar* bar : {form->ToolbarEdit, form->ToolbarBorder}) {
    SCOPED_TRACE(bar->objectName().toStdString());
    std::vector<QRect> shown;
    for (QAction* a : bar->actions()) {
      QWidget* w = bar->widgetForAction(a);
      // Separators and actions hidden on purpose are skipped. What is left must have a visible
      // widget, and a toolbar hides the widgets it has no room for.
      if (!w || a->isSeparator() || !a->isVisible()) continue;
      EXPECT_TRUE(w->isVisible()) << w->metaObject()->className() << " " << a->text().toStdString();
      if (auto* b = qobject_cast<QToolButton*>(w)) {  // no blank button
        EXPECT_TRUE(!b->icon().isNull() || !b->text().isEmpty()) << "button " << shown.size() << " is blank";
      }
      shown.push_back(w->geometry());
    }
    ASSERT_FALSE(shown.empty());
    // QRect::right() is left + width - 1, so a control at 0 with width 23 ends at 22 and its
    // neighbour starts at 23.
    for (size_t i = 1; i < shown.size(); ++i)
      EXPECT_LE(shown[i - 1].right(), shown[i].left()) << "control " << i << " overlaps the one before";
  }
}

// The glyphs of the frame buttons and of the palette's tools are made once
// and kept: each button still shows its own, and a window opened later shows
// the same ones.
TEST_F(WindowTest, EveryFrameAndPaletteButtonShowsItsOwnGlyphInEveryWindow) {
  // Reads the buttons through form at each call, so the same lambda serves the window opened
  // later. Of the palette it takes the first nine buttons, the built-in tools, and leaves out the
  // add-ins.
  auto glyphs = [this] {
    std::vector<QToolButton*> buttons = {form->btnNoFrame, form->btnAllFrame};
    buttons.insert(buttons.end(), form->FrameLineButtons.begin(), form->FrameLineButtons.end());
    buttons.insert(buttons.end(), form->ObjectButtons.begin(), form->ObjectButtons.begin() + 9);
    std::vector<QImage> images;
    for (QToolButton* b : buttons) {
      const QIcon icon = b->icon();
      // An icon that reports no sizes is drawn at 16 x 16.
      images.push_back(icon.pixmap(icon.availableSizes().value(0, QSize(16, 16))).toImage());
    }
    return images;
  };
  Open();
  const std::vector<QImage> first = glyphs();
  // Images are compared by content, each with the ones after it, so two buttons sharing a picture
  // are found wherever they stand.
  for (size_t i = 0; i < first.size(); ++i)
    for (size_t j = i + 1; j < first.size(); ++j) EXPECT_NE(first[i], first[j]) << "buttons " << i << " and " << j;
  form.reset();
  Open();
  EXPECT_EQ(glyphs(), first);
}

// The text toolbar's size box lists the Chinese sizes before the point sizes
// when the library uses them, the point sizes alone otherwise.
TEST_F(WindowTest, TheSizeBoxListsTheSizesOfTheLibrarysSetting) {
  const bool saved = RMChineseFontSizes();
  const struct {
    const char* name;
    bool chinese;
    int count;
    QString first, firstPoints;
  } cases[] = {{"Chinese sizes", true, 32, "初号", "5"}, {"point sizes", false, 19, "5", "5"}};
  for (const auto& c : cases) {
    RMSetChineseFontSizes(c.chinese);
    Open();
    const QComboBox* box = form->FontSizeCombo;
    ASSERT_EQ(box->count(), c.count) << c.name;
    EXPECT_EQ(box->itemText(0), c.first) << c.name;
    // The point sizes are the last 19 entries in both cases: 32 - 19 = 13 skips the thirteen
    // Chinese sizes, and 19 - 19 = 0 is the top of the list.
    EXPECT_EQ(box->itemText(c.count - 19), c.firstPoints) << c.name;
    EXPECT_EQ(box->itemText(c.count - 1), "72") << c.name;
    form.reset();
  }
  RMSetChineseFontSizes(saved);
}

TEST_F(WindowTest, ThePaletteHoldsTheObjectToolsAndTheAddIns) {
  Open();
  std::vector<int> tags;
  for (QToolButton* b : form->ObjectButtons) tags.push_back(b->property("Tag").toInt());
  // OB1..OB8 with their tags, then the add-ins at 10 + n.
  const std::vector<int> builtIn = {0, 0, 2, 5, 1, 3, 4, 7, 8};
  // Guards the fixed offsets below: nine built-in tags are copied and add-in n is read at index 9
  // + n.
  ASSERT_GE(tags.size(), builtIn.size() + size_t(RMAddInObjectCount()));
  EXPECT_EQ(std::vector<int>(tags.begin(), tags.begin() + 9), builtIn);
  for (int n = 0; n < RMAddInObjectCount(); ++n) EXPECT_EQ(tags[size_t(9 + n)], 10 + n);
  for (QToolButton* b : form->ObjectButtons) {
    EXPECT_FALSE(b->icon().isNull());
    // A hidden tool stays in ObjectButtons with its glyph and tag, so hiding one does not shift
    // the indexes used above.
    EXPECT_EQ(b->isVisible(), !b->property("PaletteHidden").toBool()) << b->toolTip().toStdString();
  }
  EXPECT_TRUE(form->padAddTools->isEnabled());
}

}  // namespace
