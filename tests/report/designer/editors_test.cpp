// The designer's object editors as report objects reach them through the
// engine's editor hooks.
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QSet>
#include <QStyledItemDelegate>
#include <algorithm>

#include "designer_fixture.h"
#include "platform/core/modal.h"
#include "report/designer/rm_designer_component.h"
#include "report/designer/rm_font_dialog.h"
#include "report/designer/rm_insp_form.h"
#include "report/model/rm_controls.h"

namespace {

class EditorsTest : public DesignerTest {
 public:
  void TearDown() override {
    TRMDesignerForm::TextEditorDialog = nullptr;
    TRMDesignerForm::RestrictionsDialog = savedRestrictions;
    TRMDesignerForm::FontDialog = savedFont;
    DesignerTest::TearDown();
  }
  std::function<bool(QFont&, TColor&)> savedFont = TRMDesignerForm::FontDialog;
  std::function<bool(quint16&)> savedRestrictions = TRMDesignerForm::RestrictionsDialog;
};

TEST_F(EditorsTest, HooksLeadToTheOpenWindowAndAreEmptiedWhenItCloses) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20);
  int outerCalls = 0;
  RMMemoTextEditorHook = [&outerCalls](TRMObject*) { ++outerCalls; };  // an outer designer's
  Open();
  TRMDesignerForm::TextEditorDialog = [](QStringList& lines) {
    lines = QStringList{"检查所见"};
    return true;
  };
  m->ShowEditor();
  EXPECT_EQ(m->Memo, QStringList{"检查所见"});
  EXPECT_EQ(outerCalls, 0);
  page->EditScript();
  EXPECT_EQ(page->Script, QStringList{"检查所见"});
  form.reset();
  RMMemoTextEditorHook(m);  // the outer designer's editor is back
  EXPECT_EQ(outerCalls, 1);
  RMMemoTextEditorHook = nullptr;
  Open();
  form.reset();
  EXPECT_FALSE(RMMemoTextEditorHook);
  EXPECT_FALSE(RMFontEditorHook);
  m->ShowEditor();  // no window: nothing
}

TEST_F(EditorsTest, RestrictionsGoToEverySelectedObjectUnlessRefused) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 10, 10, 40, 20);
  TRMMemoView* b = Add(page, 10, 40, 40, 20);
  Open();
  a->Selected = b->Selected = true;
  SelectionCount = 2;
  TRMDesignerForm::RestrictionsDialog = [](quint16& bits) {
    bits = rmrDontMove | rmrDontDelete;
    return true;
  };
  RMRestrictionsEditorHook(a);
  EXPECT_EQ(a->Restrictions, rmrDontMove | rmrDontDelete);
  EXPECT_EQ(b->Restrictions, rmrDontMove | rmrDontDelete);
  // With the component's CanEditRestrictions off, or for an object with a
  // linked object, nothing happens.
  a->Restrictions = b->Restrictions = 0;
  {
    TRMDesigner component(nullptr);
    component.CanEditRestrictions = false;
    RMRestrictionsEditorHook(a);
    EXPECT_EQ(a->Restrictions, 0);
  }
  a->Flags |= flLinked;
  a->LinkName = QStringLiteral("Other");
  RMRestrictionsEditorHook(a);
  EXPECT_EQ(a->Restrictions, 0);
}

TEST_F(EditorsTest, TheFontDialogChangesOnlyWhatItChangedOnEverySelectedMemo) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 10, 10, 40, 20);
  TRMMemoView* b = Add(page, 10, 40, 40, 20);
  a->Font.setFamily(QStringLiteral("宋体"));
  b->Font.setFamily(QStringLiteral("Arial"));
  b->Font.setItalic(true);
  Open();
  a->Selected = b->Selected = true;
  SelectionCount = 2;
  TRMDesignerForm::FontDialog = [](QFont& f, TColor&) {
    f.setBold(true);
    return true;
  };
  RMFontEditorHook(nullptr);  // the last selected memo is b
  EXPECT_TRUE(a->Font.bold());
  EXPECT_TRUE(b->Font.bold());
  EXPECT_EQ(a->Font.family(), "宋体");  // the name was not changed in the dialog
  EXPECT_FALSE(a->Font.italic());
  EXPECT_EQ(form->UndoList.size(), 1u);
}

// A family that this machine does not have, as templates written elsewhere
// name them.
const char* const kAbsentFamilies[] = {"宋体", "NoSuchFamilyAnywhere"};

// An installed family other than those given.
QString AnotherFamily(std::initializer_list<QString> Not) {
  for (const QString& f : QFontDatabase::families())
    if (std::find(Not.begin(), Not.end(), f) == Not.end() && !QFontDatabase::isPrivateFamily(f)) return f;
  return QString();
}

// OK in the font dialog without a change keeps every memo's font as it was,
// also when its family is shown as another one.
TEST_F(EditorsTest, TheFontDialogConfirmedWithoutAChangeKeepsTheFontName) {
  for (const char* family : kAbsentFamilies) {
    SCOPED_TRACE(family);
    form.reset();
    report = std::make_unique<TRMReport>();
    RMActiveReport = report.get();
    TRMPage* page = AddPage();
    TRMMemoView* a = Add(page, 10, 10, 40, 20);
    a->Font.setFamily(QString::fromUtf8(family));
    a->FontSize = 10;
    a->FontColor = clBlue;
    Open();
    form->SelectObject(a->Name);
    QString shown;
    endo::ScopedModalHandler modal;
    modal.OnShow = [&](QDialog* d) {
      if (auto* f = dynamic_cast<TRMFontDialog*>(d)) shown = f->ShownFont().family();
      return int(QDialog::Accepted);
    };
    RMFontEditorHook(nullptr);
    ASSERT_EQ(modal.Shown().size(), 1u);
    EXPECT_EQ(a->Font.family(), QString::fromUtf8(family)) << "shown as " << shown.toStdString();
    EXPECT_EQ(a->FontSize, 10);
    EXPECT_EQ(a->FontColor, clBlue);
    EXPECT_FALSE(a->Font.bold() || a->Font.italic() || a->Font.underline());
  }
}

// What the user does change in the dialog, the family or the colour, is
// taken; the rest stays.
TEST_F(EditorsTest, TheFontDialogTakesAnotherFamilyAndTheColour) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 10, 10, 40, 20);
  a->Font.setFamily(QStringLiteral("宋体"));
  a->FontSize = 12;
  Open();
  form->SelectObject(a->Name);
  QString other;
  endo::ScopedModalHandler modal;
  modal.OnShow = [&](QDialog* d) {
    auto* f = dynamic_cast<TRMFontDialog*>(d);
    if (!f) return int(QDialog::Rejected);
    other = AnotherFamily({f->ShownFont().family(), QStringLiteral("宋体")});
    QFont pick = f->Fonts->currentFont();
    pick.setFamily(other);
    f->Fonts->setCurrentFont(pick);
    f->ColorPicker->SetCurrentColor(clRed);
    return int(QDialog::Accepted);
  };
  RMFontEditorHook(nullptr);
  if (other.isEmpty()) GTEST_SKIP() << "one font family only";
  EXPECT_EQ(a->Font.family(), other);
  EXPECT_EQ(a->FontColor, clRed);
  EXPECT_EQ(a->FontSize, 12);
}

// The font dialog as the designer runs it, modal: Esc closes it and leaves
// the memo as it was; the mouse picks the font colour from its picker's
// palette, and no palette is left behind.
TEST_F(EditorsTest, TheFontDialogClosesOnEscAndTakesAColourPickedWithTheMouse) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 10, 10, 40, 20);
  a->FontColor = clBlack;
  Open();
  form->SelectObject(a->Name);
  QApplication::processEvents();
  const QFont font = a->Font;
  const QSet<QWidget*> before = VisibleWindows();
  WhileModal<TRMFontDialog>([] { RMFontEditorHook(nullptr); },
                            [](TRMFontDialog* f) {
                              auto* list = f->Fonts->findChild<QListView*>();
                              ASSERT_TRUE(list);
                              QTest::keyClick(list, Qt::Key_Escape);
                              EXPECT_FALSE(f->isVisible());
                              EXPECT_FALSE(f->Fonts->isHidden());  // the lists are not emptied
                              EXPECT_EQ(f->result(), QDialog::Rejected);
                            });
  EXPECT_EQ(a->Font, font);
  EXPECT_EQ(a->FontColor, clBlack);
  WhileModal<TRMFontDialog>([] { RMFontEditorHook(nullptr); },
                            [](TRMFontDialog* f) {
                              EXPECT_TRUE(PickWithMouse(f->ColorPicker, 16));  // "Red"
                              EXPECT_EQ(f->SelectedColor(), clRed);
                              SystemClick(f->btnOK);
                            });
  EXPECT_EQ(a->FontColor, clRed);
  EXPECT_EQ(a->Font, font);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(VisibleWindows(), before);
}

// The font dialog's colour picker, fixed at the dialog's size, shows the
// memo's colour as a bar under its glyph, and the colour picked.
TEST_F(EditorsTest, TheFontDialogsColourPickerShowsItsColourBeforeAndAfterAPick) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 10, 10, 40, 20);
  a->FontColor = clBlue;
  Open();
  form->SelectObject(a->Name);
  QApplication::processEvents();
  // The colours across the middle of the bar, in the picker's own pixels.
  const auto barColours = [](TRMColorPickerButton* picker) {
    const QImage shot = picker->grab().toImage();
    const QRect button = picker->ColorButton()->geometry();
    const int y = button.top() + button.height() / 2 + 5;
    QSet<QRgb> seen;
    for (int dx : {-6, -3, 0, 3, 6}) seen.insert(shot.pixel(button.center().x() + dx, y) & 0xFFFFFF);
    return seen;
  };
  WhileModal<TRMFontDialog>([] { RMFontEditorHook(nullptr); },
                            [&](TRMFontDialog* f) {
                              TRMColorPickerButton* picker = f->ColorPicker;
                              EXPECT_EQ(picker->size(), QSize(110, 25));
                              EXPECT_TRUE(picker->ColorButton()->isVisible());
                              EXPECT_EQ(barColours(picker), QSet<QRgb>{endo::ColorToQColor(clBlue).rgb() & 0xFFFFFF});
                              EXPECT_TRUE(PickWithMouse(picker, 16));  // "Red"
                              EXPECT_EQ(barColours(picker), QSet<QRgb>{endo::ColorToQColor(clRed).rgb() & 0xFFFFFF});
                              SystemClick(f->btnOK);
                            });
  EXPECT_EQ(a->FontColor, clRed);
}

// The style list and the edit above it name the styles in Chinese; the
// font the dialog gives back still has the style chosen.
TEST_F(EditorsTest, TheFontDialogNamesTheStylesInChinese) {
  struct Case {
    const char* style;
    const char* name;
    int weight;
    bool italic;
  } cases[] = {{"Regular", "常规", QFont::Normal, false}, {"Bold", "粗体", QFont::Bold, false},
               {"Italic", "斜体", QFont::Normal, true},   {"Bold Italic", "粗斜体", QFont::Bold, true},
               {"Oblique", "倾斜", QFont::Normal, true},  {"Bold Oblique", "粗倾斜", QFont::Bold, true}};
  const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
  int tried = 0;
  for (const QString& family : QFontDatabase::families()) {
    const QStringList styles = QFontDatabase::styles(family);
    for (const Case& c : cases) {
      if (!styles.contains(QString::fromLatin1(c.style))) continue;
      ++tried;
      EXPECT_EQ(RMFontStyleName(family, QString::fromLatin1(c.style)), QString::fromUtf8(c.name))
          << family.toStdString() << " " << c.style;
    }
    for (const QString& style : styles)
      EXPECT_FALSE(RMFontStyleName(family, style).contains(latin))
          << family.toStdString() << " " << style.toStdString();
  }
  if (tried == 0) GTEST_SKIP() << "no font with the usual style names";
  // In the dialog: every entry of the list, and the edit, for each style.
  QString family;
  for (const QString& f : QFontDatabase::families())
    if (QFontDatabase::styles(f).contains(QStringLiteral("Bold"))) family = f;
  if (family.isEmpty()) return;
  TRMFontDialog dialog(nullptr, QFont(family, 10), clBlack);
  dialog.show();
  ASSERT_TRUE(dialog.StyleList && dialog.StyleEdit);
  QAbstractItemModel* model = dialog.StyleList->model();
  ASSERT_GT(model->rowCount(), 0);
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex at = model->index(row, 0);
    dialog.StyleList->setCurrentIndex(at);
    const QString shown =
        static_cast<QStyledItemDelegate*>(dialog.StyleList->itemDelegate())->displayText(at.data(), QLocale());
    EXPECT_FALSE(shown.contains(latin)) << shown.toStdString();
    EXPECT_EQ(shown, RMFontStyleName(family, at.data().toString()));
    EXPECT_EQ(dialog.StyleEdit->text(), shown);
    const QFont chosen = dialog.Fonts->currentFont();
    EXPECT_EQ(chosen.weight(), QFontDatabase::weight(family, at.data().toString()))
        << at.data().toString().toStdString();
  }
}

// The style list names every style of a family apart, an oblique face apart
// from an italic one, and lists them as a font list does: the usual four
// first, then the other weights and widths. Choosing another family orders
// its styles too and keeps the style chosen, as far as the family has it.
TEST_F(EditorsTest, TheFontDialogListsEachStyleApartInTheUsualOrder) {
  struct Case {
    const char* family;
    QStringList names;  // in the list's order
  } cases[] = {
      {"DejaVu Sans", {"常规", "倾斜", "粗体", "粗倾斜", "特细体", "窄常规", "窄倾斜", "窄粗体", "窄粗倾斜"}},
      {"DejaVu Serif", {"常规", "斜体", "粗体", "粗斜体", "窄常规", "窄斜体", "窄粗体", "窄粗斜体"}},
      {"Sans Serif", {"常规", "斜体", "倾斜"}},
  };
  const auto namesOf = [](const QString& family, const QStringList& styles) {
    QStringList names;
    for (const QString& style : styles) names << RMFontStyleName(family, style);
    return names;
  };
  const auto listed = [](TRMFontDialog& dialog) {
    QStringList names;
    QAbstractItemModel* model = dialog.StyleList->model();
    const auto* delegate = static_cast<QStyledItemDelegate*>(dialog.StyleList->itemDelegate());
    for (int row = 0; row < model->rowCount(); ++row)
      names << delegate->displayText(model->index(row, 0).data(), QLocale());
    return names;
  };
  int tried = 0;
  for (const Case& c : cases) {
    const QString family = QString::fromUtf8(c.family);
    const QStringList styles = QFontDatabase::styles(family);
    // Another version of a family may have other faces.
    if (styles.size() != c.names.size()) continue;
    SCOPED_TRACE(c.family);
    ++tried;
    EXPECT_EQ(namesOf(family, RMFontStylesInOrder(family, styles)), c.names);
    TRMFontDialog dialog(nullptr, QFont(family, 10), clBlack);
    ASSERT_TRUE(dialog.StyleList && dialog.StyleEdit);
    EXPECT_EQ(listed(dialog), c.names);
    EXPECT_EQ(dialog.StyleEdit->text(), QStringLiteral("常规"));
  }
  if (tried == 0) GTEST_SKIP() << "none of the families installed";
  // From DejaVu Sans, bold and oblique, to DejaVu Serif, which has bold
  // italic instead.
  const QString sans = QStringLiteral("DejaVu Sans"), serif = QStringLiteral("DejaVu Serif");
  if (!QFontDatabase::styles(sans).contains(QStringLiteral("Bold Oblique")) ||
      !QFontDatabase::styles(serif).contains(QStringLiteral("Bold Italic")))
    return;
  QFont boldOblique(sans, 10);
  boldOblique.setBold(true);
  boldOblique.setItalic(true);
  TRMFontDialog dialog(nullptr, boldOblique, clBlack);
  dialog.show();
  EXPECT_EQ(dialog.StyleEdit->text(), QStringLiteral("粗倾斜"));
  auto* families = dialog.Fonts->findChildren<QListView*>(Qt::FindDirectChildrenOnly).value(0);
  ASSERT_TRUE(families);
  const QModelIndexList found =
      families->model()->match(families->model()->index(0, 0), Qt::DisplayRole, serif, 1, Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  families->setCurrentIndex(found.first());
  EXPECT_EQ(listed(dialog), cases[1].names);
  EXPECT_EQ(dialog.StyleEdit->text(), QStringLiteral("粗斜体"));
  const QFont chosen = dialog.Fonts->currentFont();
  EXPECT_EQ(chosen.family(), serif);
  EXPECT_TRUE(chosen.bold());
  EXPECT_TRUE(chosen.italic());
}

// Picking in the toolbar's font box the family a memo is shown in keeps its
// name; another family replaces it.
TEST_F(EditorsTest, TheFontBoxKeepsANameShownInAnotherFamily) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 10, 10, 40, 20);
  a->Font.setFamily(QStringLiteral("NoSuchFamilyAnywhere"));
  Open();
  form->SelectObject(a->Name);
  const QString standIn = QFontInfo(a->Font).family();
  const QString other = AnotherFamily({standIn});
  auto pick = [this](const QString& Family) {
    const int i = form->FontNameCombo->findText(Family, Qt::MatchFixedString);
    ASSERT_GE(i, 0) << Family.toStdString();
    form->FontNameCombo->setCurrentIndex(i);
    emit form->FontNameCombo->activated(i);
  };
  pick(standIn);
  EXPECT_EQ(a->Font.family(), "NoSuchFamilyAnywhere");
  if (other.isEmpty()) GTEST_SKIP() << "one font family only";
  pick(other);
  EXPECT_EQ(a->Font.family(), other);
}

// A change through the inspector shows in the toolbars at once, and the
// status bar shows the whole name and text of the selected object.
TEST_F(EditorsTest, TheToolbarsFollowAChangeMadeInTheInspector) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 10, 10, 120, 20, "Memo1");
  a->Memo = QStringList{QStringLiteral("医生签名")};
  a->FontSize = 10;
  Open();
  form->SelectObject(QStringLiteral("Memo1"));
  auto row = [this](const char* Name) {
    form->Inspector->EnsureRows();
    for (int i = 0; i < form->Inspector->RowCount(); ++i)
      if (form->Inspector->RowName(i) == QLatin1String(Name)) form->Inspector->SelectRow(i);
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    std::function<QString()> shown;
  };
  const Case cases[] = {
      {"frame width row",
       [&] {
         row("FrameWidth");
         form->Inspector->ApplyText(QStringLiteral("3"));
       },
       [this] { return form->edtFrameWidth->text(); }},
      {"font row's dialog",
       [&] {
         TRMDesignerForm::FontDialog = [](QFont& f, TColor&) {
           f.setPointSize(20);
           return true;
         };
         row("Font");
         form->Inspector->EditBtnClick();
       },
       [this] { return form->FontSizeCombo->currentText(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString before = c.shown();
    c.change();
    const QString shown = c.shown();
    EXPECT_NE(shown, before);
    form->LoadToolbarsFromSelection();
    EXPECT_EQ(shown, c.shown());
  }
  EXPECT_EQ(a->FontSize, 20);
  EXPECT_EQ(a->TopLine.Width, 3.0f);
  QLabel* panel = form->StatusPanels[2];
  EXPECT_EQ(panel->text(), QStringLiteral("Memo1: 医生签名"));
  EXPECT_GE(panel->width(), panel->fontMetrics().horizontalAdvance(panel->text()));
}

}  // namespace
