// A skin the chooser cannot read is reported with the reader's reason and
// the skin in force stays; the main window's title stays legible in every
// skin the program ships.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cmath>

#include "app/shell/main_form.h"
#include "app/shell/skin_form.h"
#include "platform/core/application.h"
#include "platform/core/color.h"
#include "skin/form_skin.h"
#include "skin/lzhuf.h"
#include "skin/skin_archive_writer.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"
#include "tests/app/shell/skin_chooser_support_test.h"
#include "tests/app/support/full_disk_test.h"
#include "tests/app/support/main_form_fixture_test.h"
#include "tests/support/test_support.h"

namespace {

const QString kShippedSkins = QStringLiteral(ENDO_SOURCE_DIR "/resources/skins/");
// A window's activation is an event of the window system, handled late on a
// busy machine.
constexpr int kActivationBoundMs = 30000;

class SkinChooserAndTitle : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    if (HasFatalFailure()) return;
    for (const QString& name : ShippedSkins()) {
      QFile::remove(folder_ + QStringLiteral("skins/") + name);
      ASSERT_TRUE(QFile::copy(kShippedSkins + name, folder_ + QStringLiteral("skins/") + name));
    }
    // No skin stored: the chooser starts with an empty name.
    Connection()->Execute(QStringLiteral("update system set skin=''"));
  }
  static QStringList ShippedSkins() { return QDir(kShippedSkins).entryList({QStringLiteral("*.skn")}, QDir::Files); }
  // The first shipped skin cut in half, as skins/damaged.skn: its coded
  // stream ends too soon.
  void WriteDamagedSkin() {
    QByteArray bytes = ReadAll(kShippedSkins + ShippedSkins().value(0));
    ASSERT_FALSE(bytes.isEmpty());
    bytes.truncate(bytes.size() / 2);
    QFile damaged(folder_ + QStringLiteral("skins/damaged.skn"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(bytes);
  }
  // Writes skins/big.skn: the shipped skin with a dark face and
  // 16 MB more, a load long enough for the progress window.
  void WriteBigSkin() {
    QFile ini(kShippedSkins + QStringLiteral("bluegrey/bluegrey.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QByteArray description = ini.readAll();
    description.replace("ButtonFace=226,231,236", "ButtonFace=45,50,58");
    description.replace("ButtonText=20,30,40", "ButtonText=235,235,235");
    std::vector<SkinArchiveEntry> entries{{"big.ini", std::vector<uint8_t>(description.begin(), description.end())}};
    const QDir bitmaps(kShippedSkins + QStringLiteral("bluegrey"));
    for (const QString& name : bitmaps.entryList({QStringLiteral("*.bmp")}, QDir::Files)) {
      const QByteArray bytes = ReadAll(bitmaps.filePath(name));
      entries.push_back({name.toStdString(), std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
    std::vector<uint8_t> padding(16 << 20);
    for (size_t i = 0; i < padding.size(); ++i) padding[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    entries.push_back({"padding.dat", std::move(padding)});
    const std::vector<uint8_t> archive = BuildSkinArchive(entries);
    QFile file(folder_ + QStringLiteral("skins/big.skn"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(archive.data()), static_cast<qint64>(archive.size()));
    file.close();
  }
  QString StoredSkin() { return Column(QStringLiteral("select skin from system")).value(0); }
};

// Relative luminance and contrast ratio as the web's accessibility rules
// define them; 4.5 is their least for normal text.
double Luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(SkinChooserAndTitle, UnreadableSkinIsReportedWithTheReasonAndTheSkinInForceStays) {
  const QString shipped = ShippedSkins().value(0);
  ASSERT_FALSE(shipped.isEmpty());
  WriteDamagedSkin();

  TForm10 chooser;
  chooser.FormActivate();
  ChooseSkin(chooser, shipped);
  ASSERT_TRUE(messages_.Texts().isEmpty()) << messages_.Texts().join('|').toStdString();
  const QString name = form_->SkinData1->SkinName();
  const TColor face = form_->SkinData1->Colours().ButtonFace;

  ChooseSkin(chooser, QStringLiteral("damaged.skn"));
  ASSERT_EQ(messages_.Texts().size(), 1);
  EXPECT_EQ(messages_.Texts().first(), QStringLiteral("无法加载皮肤：damaged.skn\n皮肤文件的压缩数据不完整或已损坏"));
  EXPECT_EQ(messages_.Messages().front().type, mtWarning);
  EXPECT_TRUE(form_->SkinData1->Active());
  EXPECT_EQ(form_->SkinData1->SkinFile(), folder_ + QStringLiteral("skins/") + shipped);
  EXPECT_EQ(form_->SkinData1->SkinName(), name);
  EXPECT_EQ(form_->SkinData1->Colours().ButtonFace, face);
  EXPECT_FALSE(form_->SkinData1->SkinPending());
}

// A name of no file, a folder and a skin the system cannot read are
// refused at once, each with what a read met, and the skin stays as it was.
TEST_F(SkinChooserAndTitle, SkinThatCannotBeReadIsRefusedWithItsReadReason) {
  ASSERT_TRUE(QDir().mkpath(folder_ + QStringLiteral("skins/folder.skn")));
  ASSERT_TRUE(QFile::copy(kShippedSkins + ShippedSkins().value(0), folder_ + QStringLiteral("skins/locked.skn")));
  const struct {
    const char* name;
    int fault;  // the read's system error, where a test cannot cause it
    const char* reason;
  } cases[] = {{"nothere.skn", 0, "文件不存在"},
               {"folder.skn", 0, "这是一个文件夹"},
               {"locked.skn", EACCES, "没有读取权限"},
               {"locked.skn", EIO, "磁盘读写出错"}};
  TForm10 chooser;
  chooser.show();
  chooser.FormActivate();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const qsizetype shown = messages_.Texts().size();
    endo::app::SetSkinReadFaultForTests(c.fault);
    ChooseSkin(chooser, QString::fromUtf8(c.name));
    endo::app::SetSkinReadFaultForTests(0);
    ASSERT_EQ(messages_.Texts().size(), shown + 1) << messages_.Texts().join('|').toStdString();
    EXPECT_EQ(messages_.Texts().last(), QStringLiteral("无法加载皮肤：%1\n%2").arg(c.name, c.reason));
    EXPECT_EQ(messages_.Messages().back().type, mtWarning);
    EXPECT_EQ(chooser.ComboBox1->currentText(), QString());
    EXPECT_FALSE(form_->SkinData1->Active());
    EXPECT_TRUE(form_->SkinData1->SkinFile().isEmpty());
  }
}

// "确认" stores no name of a file that is not there, however the name got
// into the box; the skin picked before a name of no file is what it stores.
TEST_F(SkinChooserAndTitle, ConfirmStoresNoNameOfAMissingFile) {
  const QString shipped = ShippedSkins().value(0);
  TForm10 chooser;
  chooser.show();
  chooser.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&chooser));
  chooser.FormActivate();
  ChooseSkin(chooser, shipped);
  ASSERT_EQ(messages_.Texts(), QStringList());
  // A load long enough for the progress window (a busy machine's) gives
  // the keyboard back to the chooser once it is done.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&chooser, kActivationBoundMs));
  // Typed, then "确认" clicked: the box loses the focus to the button.
  QLineEdit* box = chooser.ComboBox1->lineEdit();
  box->setFocus();
  box->clear();
  QTest::keyClicks(box, QStringLiteral("nothere.skn"));
  QTest::mouseClick(chooser.BitBtn2, Qt::LeftButton);
  ASSERT_FALSE(messages_.Texts().isEmpty());
  EXPECT_EQ(messages_.Texts().first(), QStringLiteral("无法加载皮肤：nothere.skn\n文件不存在"));
  EXPECT_EQ(StoredSkin(), shipped);
  EXPECT_EQ(QFileInfo(form_->SkinData1->SkinFile()).fileName(), shipped);
  // Put in the box by other means than typing.
  const qsizetype shown = messages_.Texts().size();
  {
    const QSignalBlocker quiet(chooser.ComboBox1);
    chooser.ComboBox1->setEditText(QStringLiteral("nothere.skn"));
  }
  chooser.BitBtn2Click();
  ASSERT_EQ(messages_.Texts().size(), shown + 1);
  EXPECT_EQ(messages_.Texts().last(), QStringLiteral("无法加载皮肤：nothere.skn\n文件不存在"));
  EXPECT_EQ(StoredSkin(), shipped);
}

// "恢复原形" that cannot store the empty choice (the disk is full) leaves the
// screen as stored: the skin stays on, its name in the box, the window open
// for another try, which goes through once there is room.
TEST_F(SkinChooserAndTitle, FailedResetLeavesTheStoredSkinOnTheScreen) {
  const QString shipped = ShippedSkins().value(0);
  TForm10 chooser;
  chooser.show();
  chooser.FormActivate();
  ChooseSkin(chooser, shipped);
  chooser.BitBtn2Click();  // "确认"
  ASSERT_EQ(StoredSkin(), shipped);
  chooser.show();
  // Every write to the settings row now needs more room than there is: a
  // trigger of the connection's own fills its temporary store, which may
  // not grow.
  sqlite3* db = Connection()->Handle();
  ASSERT_EQ(endo::test::FillTheDiskOn(db, "before update on main.system"), SQLITE_OK) << sqlite3_errmsg(db);

  chooser.BitBtn1Click();  // "恢复原形"
  ASSERT_EQ(messages_.Texts(), QStringList{QStringLiteral("恢复默认皮肤失败：磁盘已满（表 system）")});
  EXPECT_EQ(messages_.Messages().front().type, mtError);
  EXPECT_EQ(StoredSkin(), shipped);
  EXPECT_TRUE(form_->SkinData1->Active());
  EXPECT_EQ(QFileInfo(form_->SkinData1->SkinFile()).fileName(), shipped);
  EXPECT_EQ(chooser.ComboBox1->currentText(), shipped);
  EXPECT_TRUE(chooser.isVisible());

  ASSERT_EQ(sqlite3_exec(db, "drop trigger temp.fill", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  chooser.BitBtn1Click();
  EXPECT_EQ(messages_.Texts().size(), 1) << messages_.Texts().join('|').toStdString();
  EXPECT_EQ(StoredSkin(), QString());
  EXPECT_FALSE(form_->SkinData1->Active());
  EXPECT_EQ(chooser.ComboBox1->currentText(), QString());
  EXPECT_FALSE(chooser.isVisible());
}

// At every opening of the chooser from the main window the name box has
// the focus, whatever button closed it: a typed name and Return load it.
TEST_F(SkinChooserAndTitle, NameBoxHasTheFocusAtEveryOpening) {
  form_.reset();
  auto* main = qobject_cast<TForm1*>(endo::Application()->CreateForm(QStringLiteral("Form1")));
  ASSERT_NE(main, nullptr);
  main->show();
  const QString shipped = ShippedSkins().value(0);
  bool typed = false;
  for (int opening = 1; opening <= 3; ++opening) {
    SCOPED_TRACE(opening);
    QTimer::singleShot(0, [&] {
      auto* chooser = qobject_cast<TForm10*>(endo::Application()->FindComponent(QStringLiteral("Form10")));
      if (!chooser || !QTest::qWaitForWindowActive(chooser)) {
        if (chooser) chooser->reject();
        return;
      }
      if (opening == 3) {
        // Typed where the focus is, as the user types.
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus == chooser->ComboBox1 || focus == chooser->ComboBox1->lineEdit())
            << (focus ? focus->objectName().toStdString() : "none");
        if (focus) {
          QTest::keyClicks(focus, shipped);
          QTest::keyClick(focus, Qt::Key_Return);
          typed = true;
        }
      }
      // Closed with its buttons, which take the focus.
      QTest::mouseClick(opening == 1 ? chooser->BitBtn2 : chooser->BitBtn3, Qt::LeftButton);
      if (chooser->isVisible()) chooser->reject();
    });
    main->N9->trigger();
  }
  ASSERT_TRUE(typed);
  EXPECT_EQ(messages_.Texts(), QStringList());
  ASSERT_NE(main->SkinData1, nullptr);
  EXPECT_TRUE(main->SkinData1->Active());
  EXPECT_EQ(QFileInfo(main->SkinData1->SkinFile()).fileName(), shipped);
}

TEST_F(SkinChooserAndTitle, FailedSkinNeverBecomesTheChoiceConfirmStores) {
  const QString shipped = ShippedSkins().value(0);
  WriteDamagedSkin();
  // What was in force before the damaged skin was picked, and so what
  // "确认" stores after it.
  for (const QString& before : {shipped, QString()}) {
    SCOPED_TRACE(before.toStdString());
    TForm10 chooser;
    chooser.show();
    chooser.FormActivate();
    if (!before.isEmpty()) ChooseSkin(chooser, before);
    const qsizetype shown = messages_.Texts().size();
    ChooseSkin(chooser, QStringLiteral("damaged.skn"));
    ASSERT_EQ(messages_.Texts().size(), shown + 1);
    EXPECT_EQ(chooser.ComboBox1->currentText(), before);
    chooser.BitBtn2Click();  // "确认"
    EXPECT_EQ(StoredSkin(), before);
    chooser.BitBtn1Click();  // "恢复原形" for the next case
  }
}

TEST_F(SkinChooserAndTitle, DamagedSkinPickedFromTheListIsReportedOnce) {
  WriteDamagedSkin();
  TForm10 chooser;
  chooser.show();
  chooser.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&chooser));
  chooser.FormActivate();
  const int damaged = chooser.ComboBox1->findText(QStringLiteral("damaged.skn"));
  ASSERT_GE(damaged, 1);
  chooser.ComboBox1->setCurrentIndex(damaged - 1);
  QLineEdit* box = chooser.ComboBox1->lineEdit();
  box->setFocus();
  // The warning takes the focus from the box, as a box the user must
  // answer does.
  messages_.OnMessage = [&](const endo::MessageRequest&) {
    chooser.BitBtn3->setFocus();
    return 0;
  };
  QTest::keyClick(box, Qt::Key_Down);  // the next name of the list
  messages_.OnMessage = nullptr;
  ASSERT_EQ(messages_.Texts().size(), 1) << messages_.Texts().join('|').toStdString();
  EXPECT_EQ(messages_.Texts().first(), QStringLiteral("无法加载皮肤：damaged.skn\n皮肤文件的压缩数据不完整或已损坏"));
  EXPECT_NE(chooser.ComboBox1->currentText(), QStringLiteral("damaged.skn"));
}

TEST_F(SkinChooserAndTitle, TypedNameAppliesOnReturnOrLeavingTheBoxNeverWhileTyping) {
  WriteDamagedSkin();
  // After "d" inline completion offers damaged.skn, the first name in the list.
  ASSERT_TRUE(QFile::copy(kShippedSkins + ShippedSkins().value(0), folder_ + QStringLiteral("skins/dark.skn")));
  for (const bool byReturn : {true, false}) {
    SCOPED_TRACE(byReturn ? "Return" : "leaving the box");
    TForm10 chooser;
    chooser.show();
    chooser.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&chooser));
    chooser.FormActivate();
    QLineEdit* box = chooser.ComboBox1->lineEdit();
    box->setFocus();
    box->clear();
    QTest::keyClicks(box, QStringLiteral("dark.skn"));
    EXPECT_EQ(messages_.Texts(), QStringList());
    EXPECT_FALSE(form_->SkinData1->Active());  // nothing loaded while typing
    EXPECT_EQ(box->text(), QStringLiteral("dark.skn"));
    if (byReturn) {
      QTest::keyClick(box, Qt::Key_Return);
    } else {
      chooser.BitBtn3->setFocus();
      ASSERT_FALSE(box->hasFocus());
    }
    EXPECT_EQ(messages_.Texts(), QStringList());
    EXPECT_TRUE(form_->SkinData1->Active());
    EXPECT_EQ(QFileInfo(form_->SkinData1->SkinFile()).fileName(), QStringLiteral("dark.skn"));
    form_->SkinData1->SetActive(false);
  }
}

TEST_F(SkinChooserAndTitle, ProgramKeepsAnsweringWhileASkinLoads) {
  // A description and 2 MB more: a load that lasts.
  QFile ini(kShippedSkins + QStringLiteral("bluegrey/bluegrey.ini"));
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  const QByteArray description = ini.readAll();
  std::vector<uint8_t> padding(2 << 20);
  for (size_t i = 0; i < padding.size(); ++i) padding[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  const std::vector<uint8_t> archive = BuildSkinArchive(
      {{"big.ini", std::vector<uint8_t>(description.begin(), description.end())}, {"padding.dat", padding}});
  const QString path = folder_ + QStringLiteral("skins/big.skn");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(archive.data()), static_cast<qint64>(archive.size()));
  file.close();

  bool answered = false;
  QTimer::singleShot(0, [&] { answered = true; });
  QString reason;
  ASSERT_TRUE(endo::app::LoadSkinFile(form_->SkinData1, path, form_.get(), reason)) << reason.toStdString();
  EXPECT_TRUE(answered);  // the GUI thread's events were handled during the load
  EXPECT_EQ(form_->SkinData1->SkinFile(), path);
  EXPECT_FALSE(form_->SkinData1->SkinPending());
}

// Looks at the skin load's progress window while it shows: counts its
// showings, and notes whether its text stood inside the skin's frame once
// the window wore it.
class ProgressWatch : public QObject {
 public:
  int shown = 0;
  bool skinned = false, textWhole = true;
  ProgressWatch() {
    look_.setInterval(10);
    connect(&look_, &QTimer::timeout, this, &ProgressWatch::Look);
    look_.start();
    qApp->installEventFilter(this);
  }
  ~ProgressWatch() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && Progress(watched)) ++shown;
    return false;
  }

 private:
  static QDialog* Progress(QObject* o) {
    auto* d = qobject_cast<QDialog*>(o);
    return d && !qobject_cast<TForm10*>(d) && d->isWindow() && d->windowTitle() == QStringLiteral("更换软件皮肤")
               ? d
               : nullptr;
  }
  void Look() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      QDialog* d = Progress(w);
      if (!d || !d->isVisible()) continue;
      const TWinSkinForm* f = SkinManager ? SkinManager->FindFormSkin(d) : nullptr;
      if (!f || f->SkinStateValue() != TWinSkinForm::ssSkinned) continue;
      skinned = true;
      for (QLabel* label : d->findChildren<QLabel*>()) {
        if (label->isVisible() && label->geometry().top() < f->Borders().top()) textWhole = false;
      }
    }
  }
  QTimer look_;
};

TEST_F(SkinChooserAndTitle, SkinWhoseLoadShowsTheProgressWindowIsTakenByEveryWindow) {
  // The progress window closes before the windows take the skin.
  ASSERT_NO_FATAL_FAILURE(WriteBigSkin());
  form_.reset();
  auto* main = qobject_cast<TForm1*>(endo::Application()->CreateForm(QStringLiteral("Form1")));
  ASSERT_NE(main, nullptr);
  main->show();
  auto* chooser = endo::Application()->FindOrCreate<TForm10>(QStringLiteral("Form10"));
  ASSERT_NE(chooser, nullptr);
  chooser->FormActivate();
  const auto wears = [&](const QColor& face) {
    return endo::test::WaitFor(
        [&] {
          const TWinSkinForm* f = SkinManager ? SkinManager->FindFormSkin(main) : nullptr;
          return f && f->SkinStateValue() == TWinSkinForm::ssSkinned &&
                 main->Panel1->palette().color(QPalette::Window) == face;
        },
        30000);
  };
  ChooseSkin(*chooser, ShippedSkins().value(0));
  ASSERT_TRUE(wears(QColor(226, 231, 236)));
  ASSERT_TRUE(QTest::qWaitForWindowActive(main, kActivationBoundMs));

  ProgressWatch progress;
  ChooseSkin(*chooser, QStringLiteral("big.skn"));
  ASSERT_EQ(progress.shown, 1) << "the load lasted long enough for the progress window";
  // The window the user worked in has the keyboard again.
  EXPECT_TRUE(QTest::qWaitForWindowActive(main, kActivationBoundMs));
  EXPECT_TRUE(progress.skinned);
  EXPECT_TRUE(progress.textWhole) << "the progress window's text stands below the skin's caption";
  ASSERT_TRUE(messages_.Texts().isEmpty()) << messages_.Texts().join('|').toStdString();
  EXPECT_TRUE(wears(QColor(45, 50, 58))) << main->Panel1->palette().color(QPalette::Window).name().toStdString();
}

// A window shown just before a load long enough for the progress window (the
// main window as the stored skin loads at start-up) is made active only once
// the load's loop runs; it has the keyboard again after the load.
TEST_F(SkinChooserAndTitle, AWindowShownJustBeforeALongLoadHasTheKeyboardAfterIt) {
  ASSERT_NO_FATAL_FAILURE(WriteBigSkin());
  form_.reset();
  auto* main = qobject_cast<TForm1*>(endo::Application()->CreateForm(QStringLiteral("Form1")));
  ASSERT_NE(main, nullptr);
  auto* chooser = endo::Application()->FindOrCreate<TForm10>(QStringLiteral("Form10"));
  ASSERT_NE(chooser, nullptr);
  chooser->FormActivate();
  main->show();
  ASSERT_FALSE(main->isActiveWindow()) << "the window is made active by the event loop, after this";
  ProgressWatch progress;
  ChooseSkin(*chooser, QStringLiteral("big.skn"));
  ASSERT_EQ(progress.shown, 1) << "the load lasted long enough for the progress window";
  EXPECT_TRUE(QTest::qWaitForWindowActive(main, kActivationBoundMs));
}

TEST_F(SkinChooserAndTitle, TitleTextsAreLegibleOnTheFaceColourOfEveryShippedSkin) {
  // The main window as the program makes it: one of the application's forms,
  // which the skin walks control by control.
  form_.reset();
  auto* main = qobject_cast<TForm1*>(endo::Application()->CreateForm(QStringLiteral("Form1")));
  ASSERT_NE(main, nullptr);
  main->show();
  ASSERT_FALSE(ShippedSkins().isEmpty());
  const QColor plainText = main->TitleLabel->palette().color(QPalette::WindowText);
  main->Label14->setText(QStringLiteral("图像(0)张,选择 0 张"));
  auto* chooser = endo::Application()->FindOrCreate<TForm10>(QStringLiteral("Form10"));
  ASSERT_NE(chooser, nullptr);
  chooser->FormActivate();
  for (const QString& name : ShippedSkins()) {
    SCOPED_TRACE(name.toStdString());
    ChooseSkin(*chooser, name);
    ASSERT_TRUE(messages_.Texts().isEmpty()) << messages_.Texts().join('|').toStdString();
    const QColor face = endo::ColorToQColor(ColorToRGB(main->SkinData1->Colours().ButtonFace));
    ASSERT_TRUE(endo::test::WaitFor(
        [&] {
          const TWinSkinForm* f = SkinManager ? SkinManager->FindFormSkin(main) : nullptr;
          return f && f->SkinStateValue() == TWinSkinForm::ssSkinned &&
                 main->Panel1->palette().color(QPalette::Window) == face;
        },
        30000))
        << main->Panel1->palette().color(QPalette::Window).name().toStdString() << " " << face.name().toStdString();
    const QImage panel = main->Panel1->grab().toImage();
    for (QLabel* label : {main->TitleLabel, main->Label14}) {
      SCOPED_TRACE(label->text().toStdString());
      EXPECT_GE(Contrast(label->palette().color(QPalette::WindowText), face), 4.5);
      // What is drawn: the label's strongest ink against the face.
      double strongest = 0;
      const QRect r = label->geometry() & panel.rect();
      for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
          strongest = std::max(strongest, Contrast(panel.pixelColor(x, y), face));
      }
      EXPECT_GE(strongest, 4.5);
    }
    chooser->BitBtn1Click();  // "恢复原形"
    ASSERT_TRUE(endo::test::WaitFor([&] { return SkinManager->Forms().empty(); }, 30000));
    // Unskinned, the title has its own colours again.
    EXPECT_EQ(main->TitleLabel->palette().color(QPalette::WindowText), plainText);
  }
}

}  // namespace
