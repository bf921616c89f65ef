// Which painter each control of a skinned window gets, and what attaching
// and detaching a painter does to the control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QGroupBox>
#include <QLayoutItem>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <typeinfo>

#include "skin/form_skin.h"
#include "skin/skin_control.h"
#include "skin/skin_data.h"
#include "skin/skin_style.h"
#include "skin_control_fixture.h"
#include "skin_control_test_widgets.h"

using skin_test::ControlSkin;
using skin_test::MakeControlSkin;

namespace {

// The painter class of a control, "" for none.
std::string PainterOf(const TWinSkinForm& form, const QWidget* w) {
  // The name comes from the meta-object and not from the pointer's static type, so a table row can
  // tell one painter class from another although FindControlSkin returns the common base.
  TSkinControl* p = form.FindControlSkin(w);
  if (!p) return "";
  return p->metaObject()->className();
}

// One window with its skin and the object that skins it, as most tests here need them. Members are
// destroyed in reverse order: formSkin goes first, while the skin and the window's controls still
// exist, then the skin, then the window with its children. Keep this order when adding members.
struct Form {
  QWidget window;
  std::unique_ptr<TSkinData> skin;
  TWinSkinForm formSkin;
  explicit Form(const ControlSkin& s = {}) : skin(MakeControlSkin(s)) { window.resize(400, 300); }
  // Appends the window as the last constructor argument, so W must take its parent there. The
  // window owns the control; the returned pointer is for use during the test and is not to be
  // freed, except where a test deletes the control on purpose.
  template <class W, class... A>
  W* Add(A&&... args) {
    auto* w = new W(std::forward<A>(args)..., &window);
    return w;
  }
  // Controls, tags, switches and handlers a test wants considered in the first pass have to be in
  // place before this call. A control added afterwards gets its painter from a later SkinControls
  // pass, as the preview test shows.
  void Attach() {
    formSkin.SetWindow(&window);
    formSkin.AttachForm(skin.get(), &window);
  }
};

// Builds one window holding all the rows, attaches once and compares painter names. Rows differ in
// class, in parent (group box, frame, tab page, tool bar, menu bar) or in the "Tag" property, so a
// wrong name points at one rule.
TEST(SkinControlMap, ControlsGetThePainterOfTheirClass) {
  Form f;
  struct Row {
    QWidget* w;
    const char* painter;
  };
  auto* group = f.Add<QGroupBox>(QStringLiteral("组"));
  auto* inGroup = new QCheckBox(QStringLiteral("在组内"), group);
  auto* radioGroup = f.Add<QGroupBox>(QStringLiteral("单选组"));
  auto* radioA = new QRadioButton(QStringLiteral("A"), radioGroup);
  auto* panel = f.Add<QFrame>();
  auto* inPanel = new QPushButton(QStringLiteral("面板内"), panel);
  auto* tabs = f.Add<QTabWidget>();
  // The page has no parent until addTab hands it to the tab widget. After that its check box is
  // part of the window's tree and is expected to be found there, several levels down.
  auto* page = new QWidget;
  auto* onPage = new QCheckBox(QStringLiteral("页上"), page);
  tabs->addTab(page, QStringLiteral("页"));
  auto* popupDate = f.Add<QDateEdit>();
  // The popup calendar gives the date edit a drop-down button, which moves it from TSkinEdit to
  // TSkinComBox; the plain QDateEdit row is the counterpart.
  popupDate->setCalendarPopup(true);
  auto* iconButton = f.Add<QPushButton>(QStringLiteral("图"));
  // It is the presence of an icon that turns TSkinButton into TSkinBitButton. The pixmap's
  // contents are never set, which is fine because no pixels are compared here.
  iconButton->setIcon(QIcon(QPixmap(8, 8)));
  auto* table = f.Add<QTableView>();
  auto* tag55List = f.Add<QListView>();
  tag55List->setProperty("Tag", 55);
  // The tagged plain widgets isolate the effect of the tag: an untagged QWidget, the last row,
  // gets no painter, so whatever these get comes from 55, 95, 96 or 197.
  auto* tag55Widget = f.Add<QWidget>();
  tag55Widget->setProperty("Tag", 55);
  auto* tag197 = f.Add<QWidget>();
  tag197->setProperty("Tag", 197);
  auto* tag95 = f.Add<QWidget>();
  tag95->setProperty("Tag", 95);
  auto* tag96 = f.Add<QWidget>();
  tag96->setProperty("Tag", 96);
  // 99 and 199 both keep a control unskinned. They are put on a push button and a check box, which
  // would otherwise get TSkinButton and TSkinCheckBox, so the empty result can't come from the
  // class.
  auto* tag99 = f.Add<QPushButton>(QStringLiteral("免"));
  tag99->setProperty("Tag", 99);
  auto* tag199 = f.Add<QCheckBox>(QStringLiteral("免"));
  tag199->setProperty("Tag", 199);
  auto* toolBar = f.Add<QToolBar>();
  auto* speed = new QToolButton(toolBar);
  toolBar->addWidget(speed);
  auto* menuBar = f.Add<QMenuBar>();
  menuBar->addMenu(QStringLiteral("文件"));
  // The same class gets TSkinSpeedButton in the tool bar and in the navigator; below a menu bar it
  // gets nothing, so the parent decides here.
  auto* inMenuBar = new QToolButton(menuBar);
  auto* nav = f.Add<TDBNavPlus>();
  auto* navButton = new QToolButton(nav);
  const Row rows[] = {
      {f.Add<QPushButton>(QStringLiteral("确认")), "TSkinButton"},
      {iconButton, "TSkinBitButton"},
      {f.Add<QCheckBox>(QStringLiteral("勾")), "TSkinCheckBox"},
      {f.Add<QRadioButton>(QStringLiteral("圆")), "TSkinRadioButton"},
      {group, "TSkinBox"},
      {inGroup, "TSkinCheckBox"},
      {radioGroup, "TSkinBox"},
      {radioA, "TSkinRadioButton"},
      {panel, "TSkinBox"},
      {inPanel, "TSkinButton"},
      {tabs, "TSkinTab"},
      {onPage, "TSkinCheckBox"},
      {toolBar, "TSkinBox"},
      {speed, "TSkinSpeedButton"},
      {nav, "TSkinBox"},
      {navButton, "TSkinSpeedButton"},
      {f.Add<QStatusBar>(), "TSkinStatusBar"},
      {f.Add<QProgressBar>(), "TSkinProgress"},
      {f.Add<QScrollBar>(), "TSkinScControl"},
      {f.Add<QComboBox>(), "TSkinComBox"},
      {f.Add<QDateEdit>(), "TSkinEdit"},
      {popupDate, "TSkinComBox"},
      {f.Add<QLineEdit>(), "TSkinEdit"},
      {f.Add<QSlider>(), "TSkinTrackBar"},
      {f.Add<QSpinBox>(), "TSkinUpDown"},
      {f.Add<QPlainTextEdit>(), "TSkinScrollBar"},
      {f.Add<QTreeView>(), "TSkinScrollBar"},
      {table, "TSkinListView"},
      // Tag 55 on a list box changes nothing; on another control it makes
      // one with scroll bars.
      {tag55List, "TSkinScrollBar"},
      {tag55Widget, "TSkinScrollBar"},
      {tag95, "TSkinComBox"},
      {tag96, "TSkinScrollBar"},
      {tag197, "TSkinEdit"},
      {tag99, ""},
      // Menu bars are the menu skin's.
      {menuBar, ""},
      {inMenuBar, ""},
      {tag199, ""},
      {f.Add<QWidget>(), ""},
  };
  f.Attach();
  for (const Row& r : rows)
    EXPECT_EQ(PainterOf(f.formSkin, r.w), r.painter) << r.w->metaObject()->className() << " " << r.painter;
  // The parts of a control get no painters of their own.
  auto* combo = static_cast<QComboBox*>(rows[19].w);
  // Index 19 above is the QComboBox row, and the static_cast checks nothing, so a row inserted
  // before it has to move the index. Making the box editable after attaching creates its line
  // edit, a QLineEdit that would get TSkinEdit if it stood alone.
  combo->setEditable(true);
  EXPECT_EQ(PainterOf(f.formSkin, combo->lineEdit()), "");
}

// Shows how the control switches and the list of foreign classes combine. An entry in the list
// settles the matter for its class: with xcPanel cleared the vendor panel ends with no painter and
// does not fall back to its tag, which would have given TSkinScrollBar.
TEST(SkinControlMap, SwitchesAndTheThirdPartyList) {
  struct Case {
    const char* name;
    TSkinControlTypes controls;
    const char* kind;  // the Skin3rd line's kind for TVendorPanel
    const char* button;
    const char* vendor;
  } cases[] = {
      {"all on", kDefaultSkinControls, "Panel", "TSkinButton", "TSkinBox"},
      {"buttons off", kDefaultSkinControls & ~SkinControlBit(xcButton), "Panel", "", "TSkinBox"},
      // Listed as a panel without xcPanel: no painter at all, no other rule.
      {"panel off", kDefaultSkinControls & ~SkinControlBit(xcPanel), "Panel", "TSkinButton", ""},
      {"listed as button", kDefaultSkinControls, "button", "TSkinButton", "TSkinButton"},
      {"listed, unknown kind", kDefaultSkinControls, "gauge", "TSkinButton", ""},
  };
  for (const Case& c : cases) {
    // A fresh form for each case, so no painter or setting carries over from the one before.
    Form f;
    f.skin->SetSkinControls(c.controls);
    // The key is the class name, here "TVendorPanel=Panel" in the first case. Both settings are
    // made before Attach, which is when the painters are chosen.
    f.skin->SetSkin3rd({QStringLiteral("TVendorPanel=") + QLatin1String(c.kind)});
    auto* button = f.Add<QPushButton>(QStringLiteral("确认"));
    auto* vendor = f.Add<TVendorPanel>();
    vendor->setProperty("Tag", 55);  // would be a scroll area if the list did not decide
    f.Attach();
    EXPECT_EQ(PainterOf(f.formSkin, button), c.button) << c.name;
    EXPECT_EQ(PainterOf(f.formSkin, vendor), c.vendor) << c.name;
  }
}

// Follows two buttons through two passes. On a preview window that isn't shown yet, a control
// without a painter already counts as skinned, so the first pass leaves it alone. Once the window
// is shown, the painter alone answers, and the second pass supplies what is missing. MainForm is
// the contrast: its first button gets a painter at once.
TEST(SkinControlMap, APreviewsControlsWithoutWindowCountAsSkinned) {
  struct Case {
    const char* form;
    bool skinned;  // a control made later, before the window is shown
  } cases[] = {{"frmPrintPreview", true}, {"TQRStandardPreview", true}, {"PREVIEWFORM", true}, {"MainForm", false}};
  for (const Case& c : cases) {
    Form f;
    // Only the object name makes a window a preview here. It is set before Attach because the
    // first pass already depends on it.
    f.window.setObjectName(QString::fromLatin1(c.form));
    auto* edit = f.Add<QLineEdit>();  // its painter is attached to its window
    auto* first = f.Add<QPushButton>(QStringLiteral("前"));
    f.Attach();
    // An assertion that stops the test, since the next line dereferences the painter that was
    // looked up.
    ASSERT_EQ(PainterOf(f.formSkin, edit), "TSkinEdit");
    EXPECT_TRUE(f.formSkin.FindControlSkin(edit)->ByWindow);
    // The button after the edit's painter: left alone on a preview not yet
    // shown; elsewhere skinned, and found again (no second painter).
    EXPECT_EQ(PainterOf(f.formSkin, first), c.skinned ? "" : "TSkinButton") << c.form;
    // True in all four cases, for different reasons: on a preview because the window isn't shown
    // yet, on MainForm because the button has its painter.
    EXPECT_TRUE(f.formSkin.IsControlSkinned(first)) << c.form;
    auto* later = f.Add<QPushButton>(QStringLiteral("后"));
    EXPECT_EQ(f.formSkin.IsControlSkinned(later), c.skinned) << c.form;
    f.window.show();
    // The second half depends on the window being shown, so wait for it before asking again.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    // Once made, a control is matched by its painter alone.
    EXPECT_FALSE(f.formSkin.IsControlSkinned(later)) << c.form;
    f.formSkin.SkinControls(&f.window);
    EXPECT_EQ(PainterOf(f.formSkin, first), "TSkinButton") << c.form;
    EXPECT_EQ(PainterOf(f.formSkin, later), "TSkinButton") << c.form;
    // The edit, the first button and the later one. On MainForm two of them already had painters
    // before the second pass, so a count of 3 also proves that none was given twice.
    EXPECT_EQ(f.formSkin.ControlSkins().size(), 3u) << c.form;
  }
}

// The handler is offered the control with its class name and may hand back a painter of its own
// through the last argument; leaving that untouched keeps the usual choice.
TEST(SkinControlMap, OnSkinControlSuppliesThePainter) {
  Form f;
  auto* button = f.Add<QPushButton>(QStringLiteral("确认"));
  QString seen;
  f.skin->OnSkinControl = [&](QObject*, TSkinData*, QWidget*, QWidget* control, const QString& cls, QObject*& made) {
    if (control == button) {
      seen = cls;
      // A check box painter on a push button is a choice the normal rules don't make, so finding
      // it later proves that the handler's object was used.
      made = new TSkinCheckBox(&f.formSkin);
    }
  };
  f.Attach();
  // The handler gets the class name in upper case, so comparisons in a handler have to be written
  // that way.
  EXPECT_EQ(seen, QStringLiteral("QPUSHBUTTON"));
  EXPECT_EQ(PainterOf(f.formSkin, button), "TSkinCheckBox");
}

// In a message box the group box stays unskinned, but its radio button is still reached and
// painted: refusing a parent does not end the search below it.
TEST(SkinControlMap, MessageBoxCheckBoxYesGroupBoxNo) {
  auto skin = MakeControlSkin();
  QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("确定吗？"),
                  QMessageBox::Yes | QMessageBox::No);
  auto* check = new QCheckBox(QStringLiteral("不再提示"));
  box.setCheckBox(check);
  auto* group = new QGroupBox(&box);
  auto* radio = new QRadioButton(QStringLiteral("选"), group);
  // Declared after the skin and the box, so it is destroyed before both of them.
  TWinSkinForm form;
  form.SetWindow(&box);
  form.Attach(skin.get());
  EXPECT_EQ(PainterOf(form, check), "TSkinCheckBox");
  EXPECT_EQ(PainterOf(form, group), "");
  EXPECT_EQ(PainterOf(form, radio), "TSkinRadioButton");
  EXPECT_EQ(PainterOf(form, box.button(QMessageBox::Yes)), "TSkinButton");
}

TEST(SkinControlAttach, ADialogsSizeGripShowsOnlyTheShadowFrame) {
  auto skin = MakeControlSkin();
  QDialog dialog;
  dialog.resize(200, 150);
  QPalette palette = dialog.palette();
  // An unusual window colour, so that the inner pixels checked below can only have come from this
  // dialog's background.
  palette.setColor(QPalette::Window, QColor(10, 20, 30));
  dialog.setPalette(palette);
  auto* grip = new QSizeGrip(&dialog);
  grip->setGeometry(180, 130, 16, 16);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Taken before skinning, as the reference for the last check, which expects the identical
  // picture once the painters are gone.
  const QImage plain = grip->grab().toImage();
  TWinSkinForm form;
  form.SetWindow(&dialog);
  form.Attach(skin.get());
  ASSERT_EQ(PainterOf(form, grip), "TSkinSizer");
  // The skin's frame sizes the window and hides the grip; shown again, it
  // is the painter's.
  grip->show();
  const QImage skinned = grip->grab().toImage();
  const QRgb shadow = qRgb(100, 100, 100);  // ButtonShadow of the test skin
  // The grip is 16 x 16, so its outermost pixels lie at 0 and 15. The four corners and a point on
  // the bottom and right edges stand for the frame; the loops below cover 1 to 14 in both
  // directions.
  for (QPoint at : {QPoint(0, 0), QPoint(15, 0), QPoint(0, 15), QPoint(15, 15), QPoint(8, 15), QPoint(15, 8)})
    EXPECT_EQ(skinned.pixel(at), shadow) << at.x() << "," << at.y();
  // Inside: the dialog's background, none of the grip's own marks.
  for (int y = 1; y < 15; ++y)
    for (int x = 1; x < 15; ++x) ASSERT_EQ(skinned.pixel(x, y), qRgb(10, 20, 30)) << x << "," << y;
  form.FreeControlSkins();
  EXPECT_EQ(grip->grab().toImage(), plain);
}

TEST(SkinControlAttach, UnskinningRestoresStylePaletteAndFlags) {
  Form f;
  auto* button = f.Add<QPushButton>(QStringLiteral("确认"));
  auto* check = f.Add<QCheckBox>(QStringLiteral("勾"));
  // The check box gets a palette of its own, so the end of the test can tell a restored palette
  // from one merely reset to the application's.
  QPalette own = check->palette();
  own.setColor(QPalette::Window, QColor(1, 2, 3));
  check->setPalette(own);
  auto* status = f.Add<QStatusBar>();
  status->setSizeGripEnabled(true);
  auto* list = f.Add<QPlainTextEdit>();
  QStyle* before = button->style();
  f.Attach();

  TSkinStyle* style = TSkinStyle::For(f.skin.get());
  EXPECT_EQ(button->style(), style);
  EXPECT_TRUE(button->testAttribute(Qt::WA_Hover));
  EXPECT_EQ(check->palette().color(QPalette::Window), QColor(skin_test::kFace));
  EXPECT_EQ(check->palette().color(QPalette::Button), QColor(skin_test::kFace));
  EXPECT_FALSE(status->isSizeGripEnabled());
  // Qt does not pass a widget's style on to its children, so the scroll bar must be given the
  // style itself, and unskinning must take it back separately.
  EXPECT_EQ(list->verticalScrollBar()->style(), style);

  f.formSkin.Unskin();
  EXPECT_TRUE(f.formSkin.ControlSkins().empty());
  EXPECT_EQ(button->style(), before);
  // Equal style pointers alone would also hold if the old style had been set explicitly. The
  // cleared attribute shows that the button follows the application's style again.
  EXPECT_FALSE(button->testAttribute(Qt::WA_SetStyle));
  EXPECT_FALSE(button->testAttribute(Qt::WA_Hover));
  EXPECT_EQ(check->palette().color(QPalette::Window), QColor(1, 2, 3));
  EXPECT_TRUE(status->isSizeGripEnabled());
  EXPECT_NE(list->verticalScrollBar()->style(), style);
}

TEST(SkinControlAttach, ATabBarsScrollArrowsTakeTheSkinWhileSkinned) {
  Form f;
  auto* tabs = f.Add<QTabWidget>();
  // Thirty tabs can't fit in 200 pixels, so the bar needs its scroll arrows. The two buttons exist
  // as children beforehand but become visible only once the window is shown.
  for (int i = 0; i < 30; ++i) tabs->addTab(new QWidget, QStringLiteral("检查 %1").arg(i));
  tabs->setGeometry(0, 0, 200, 120);
  const QList<QToolButton*> arrows = tabs->tabBar()->findChildren<QToolButton*>();
  ASSERT_EQ(arrows.size(), 2);
  QStyle* before = arrows[0]->style();
  f.Attach();
  ASSERT_EQ(PainterOf(f.formSkin, tabs), "TSkinTab");
  f.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
  TSkinStyle* style = TSkinStyle::For(f.skin.get());
  for (QToolButton* arrow : arrows) {
    ASSERT_TRUE(arrow->isVisible());
    EXPECT_EQ(arrow->style(), style);
    // No "UpDown.Horz" in this skin: the plain half, a face-coloured box
    // (the first arrow is disabled at the start of the strip: face too).
    EXPECT_EQ(arrow->grab().toImage().pixel(3, 3), skin_test::kFace) << arrow->objectName().toStdString();
  }
  // The bar is the tab widget's painter's alone: unskinning leaves neither
  // it nor its arrows with the skin's style.
  EXPECT_EQ(f.formSkin.FindControlSkin(tabs->tabBar()), nullptr);
  f.formSkin.FreeControlSkins();
  EXPECT_EQ(tabs->tabBar()->style(), before);
  for (QToolButton* arrow : arrows) EXPECT_EQ(arrow->style(), before);
}

// Layouts made without the skin must not shift when it is attached, so the size hint of each
// control is recorded first and compared afterwards, index by index.
TEST(SkinControlAttach, SkinningKeepsEveryControlsSize) {
  Form f;
  auto* tabs = f.Add<QTabWidget>();
  tabs->addTab(new QWidget, QStringLiteral("普通属性"));
  std::vector<QWidget*> controls{f.Add<QPushButton>(QStringLiteral("确认")),
                                 f.Add<QCheckBox>(QStringLiteral("勾")),
                                 f.Add<QRadioButton>(QStringLiteral("圆")),
                                 f.Add<QComboBox>(),
                                 f.Add<QLineEdit>(),
                                 f.Add<QSpinBox>(),
                                 f.Add<QSlider>(),
                                 f.Add<QProgressBar>(),
                                 f.Add<QStatusBar>(),
                                 f.Add<QPlainTextEdit>(),
                                 f.Add<QScrollBar>(),
                                 tabs,
                                 tabs->tabBar()};
  // The size a layout gives each control.
  const auto laidOut = [](QWidget* w) { return QWidgetItem(w).sizeHint(); };
  std::vector<QSize> before;
  for (QWidget* w : controls) before.push_back(laidOut(w));
  f.Attach();
  for (size_t i = 0; i < controls.size(); ++i) {
    // Makes sure that the sizes compared belong to skinned controls. The tab bar is excepted
    // because the tab widget's painter serves it and it has none of its own.
    ASSERT_TRUE(f.formSkin.FindControlSkin(controls[i]) || controls[i] == tabs->tabBar());
    EXPECT_EQ(laidOut(controls[i]), before[i]) << controls[i]->metaObject()->className();
  }
}

TEST(SkinControlAttach, AnImageViewsOwnBarsTakeTheSkin) {
  Form f;
  auto* view = f.Add<TDorozUvView>();  // listed as "scrollbar" by the component
  f.Attach();
  EXPECT_EQ(PainterOf(f.formSkin, view), "TSkinScrollBar");
  TSkinStyle* style = TSkinStyle::For(f.skin.get());
  // The view is a plain QWidget, so there is no scroll area to ask for its bars; they are the two
  // it creates in its constructor.
  EXPECT_EQ(view->HorzScrollBar->style(), style);
  EXPECT_EQ(view->VertScrollBar->style(), style);
  f.formSkin.Unskin();
  EXPECT_NE(view->VertScrollBar->style(), style);
}

// The grid's colours are reached as properties. The painter replaces two of them while it is
// attached and must put back the values found before, which are the initial ones in the test
// class.
TEST(SkinControlAttach, AGridTakesTheFaceForItsFixedCellsAndTheTextColourForItsTitlesWhileSkinned) {
  Form f;
  auto* grid = f.Add<TCustomDBGridEh>();
  f.Attach();
  EXPECT_EQ(PainterOf(f.formSkin, grid), "TSkinScrollBar");
  EXPECT_EQ(grid->FixedColor(), int(RGBColor(200, 210, 220)));
  EXPECT_EQ(grid->TitleFontColor(), int(ColorToRGB(f.skin->Colours().ButtonText)));
  // Guards the check above: if the skin's text colour equalled the grid's initial one, that check
  // would pass without anything having been set.
  EXPECT_NE(grid->TitleFontColor(), 0x010203);
  EXPECT_EQ(grid->verticalScrollBar()->style(), TSkinStyle::For(f.skin.get()));
  f.formSkin.Unskin();
  EXPECT_EQ(grid->FixedColor(), 0x123456);
  EXPECT_EQ(grid->TitleFontColor(), 0x010203);
}

// A password edit whose style shows stars.
class StarStyle : public QProxyStyle {
 public:
  // Changes one hint and leaves the rest to the wrapped style, so the edit otherwise draws as
  // usual.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

TEST(SkinControlAttach, AnEditWithItsOwnStyleKeepsItAndShowsTheSkinsFrame) {
  Form f;
  auto* edit = f.Add<QLineEdit>();
  edit->setGeometry(0, 0, 100, 24);
  StarStyle own;
  edit->setStyle(&own);
  f.Attach();
  EXPECT_EQ(edit->style(), &own);
  QImage image(edit->size(), QImage::Format_RGB32);
  // Starts from black, so a pixel that nothing painted can't be taken for the grey or white
  // expected below.
  image.fill(Qt::black);
  edit->render(&image);
  // Column 50 is the middle of a 100-pixel edit, away from the corners: the grey line is in row 0
  // and the white one in row 1. The frame appears although the edit's own style is still the one
  // set.
  EXPECT_EQ(image.pixel(50, 0), qRgb(100, 100, 100));
  EXPECT_EQ(image.pixel(50, 1), qRgb(255, 255, 255));
  f.formSkin.Unskin();
  EXPECT_EQ(edit->style(), &own);
  image.fill(Qt::black);
  edit->render(&image);
  EXPECT_NE(image.pixel(50, 0), qRgb(100, 100, 100));
}

TEST(SkinControlAttach, TheSkinGoingFirstLeavesNoControlWithItsStyle) {
  auto f = std::make_unique<Form>();
  auto* button = f->Add<QPushButton>(QStringLiteral("确认"));
  f->Attach();
  ASSERT_EQ(button->style(), TSkinStyle::For(f->skin.get()));
  // Reverses the order in which Form destroys its members: the skin, and with it the style, goes
  // while the painters' owner and the button are still alive.
  f->skin.reset();
  EXPECT_FALSE(button->testAttribute(Qt::WA_SetStyle));
  button->repaint();  // would use the freed style
}

TEST(SkinControlAttach, ADestroyedControlFreesItsPainterAndTheHotSlot) {
  Form f;
  auto* button = f.Add<QPushButton>(QStringLiteral("确认"));
  auto* other = f.Add<QPushButton>(QStringLiteral("取消"));
  f.Attach();
  ASSERT_EQ(f.formSkin.ControlSkins().size(), 2u);
  TSkinControl* painter = f.formSkin.FindControlSkin(button);
  painter->MouseEnter();
  EXPECT_EQ(f.formSkin.HotControl, painter);
  // From here on the first painter pointer is dangling; the checks look at the count and at the
  // slot instead.
  delete button;
  EXPECT_EQ(f.formSkin.ControlSkins().size(), 1u);
  EXPECT_EQ(f.formSkin.HotControl, nullptr);
  // Hover moves the slot; the one left loses Hot.
  TSkinControl* second = f.formSkin.FindControlSkin(other);
  second->MouseEnter();
  EXPECT_EQ(f.formSkin.HotControl, second);
  EXPECT_TRUE(second->State & endo::skin::kStateHot);
  second->MouseLeave();
  EXPECT_EQ(f.formSkin.HotControl, nullptr);
  // The whole state must be back to 0, not just the hot bit.
  EXPECT_EQ(second->State, 0);
}

TEST(SkinControlAttach, ASkinChangeRecoloursAndRepaintsEveryControl) {
  Form f;
  auto* check = f.Add<QCheckBox>(QStringLiteral("勾"));
  f.window.show();
  f.Attach();
  f.formSkin.Skinned();
  ControlSkin next;
  next.face = "10,20,30";
  // Loads the new description into the same TSkinData, so the form skin keeps its pointer and
  // Reapply is what carries the new face colour to the controls.
  skin_test::LoadInto(*f.skin, skin_test::ControlArchive(next));
  f.formSkin.Reapply();
  EXPECT_EQ(check->palette().color(QPalette::Window), QColor(10, 20, 30));
  // Reapplying keeps to one painter for the check box and does not add a second one.
  EXPECT_EQ(f.formSkin.ControlSkins().size(), 1u);
}

TEST(SkinControlAttach, PressReleasedOutsideDoesNotClick) {
  Form f;
  auto* button = f.Add<QPushButton>(QStringLiteral("确认"));
  button->setGeometry(10, 10, 80, 30);
  f.window.show();
  f.Attach();
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(f.formSkin.FindControlSkin(button)->State & endo::skin::kStatePressed);
  // The button is 80 x 30, so (200, 200) in its own coordinates lies well outside, while the press
  // at (5, 5) was inside.
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(200, 200));
  EXPECT_EQ(clicks, 0);
  // A complete click afterwards shows that the signal is connected and that the abandoned press
  // left the button usable; without it, the zero above would prove little.
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks, 1);
}

}  // namespace
