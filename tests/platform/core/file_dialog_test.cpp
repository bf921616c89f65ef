// The program's file dialogs: filters in the Windows form become Qt's, the
// dialog lists the files they match (also for a preset name of patterns), and
// its dates are written in the program's locale.
#include "platform/core/file_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "platform/core/font_substitution.h"
#include "platform/core/modal.h"
#include "platform/core/startup_setup.h"
#include "tests/support/test_support.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

TEST(FileDialogTest, WindowsFiltersBecomeQtFilters) {
  const struct {
    const char* name;
    const char* filter;
    QStringList expected;
  } cases[] = {
      {"recording window, trailing separator",
       "多煤体文件|*.avi;*.mpg;*.mp3;*.dat;",
       {"多煤体文件 (*.avi *.mpg *.mp3 *.dat)"}},
      {"backup files", "数据库备份文件|*.back;", {"数据库备份文件 (*.back)"}},
      {"patterns also in the description",
       "All (*.jpg;*.bmp)|*.jpg;*.bmp;|Bitmaps (*.bmp)|*.bmp|JPEG Image File (*.jpg)|*.jpg",
       {"All (*.jpg *.bmp)", "Bitmaps (*.bmp)", "JPEG Image File (*.jpg)"}},
      {"description without a blank",
       "Rich Text 文件(*.rtf)|*.rtf|ASCII Text 文件(*.txt)|*.txt",
       {"Rich Text 文件 (*.rtf)", "ASCII Text 文件 (*.txt)"}},
      {"every file", "所有文件|*.*", {"所有文件 (*)"}},
      {"no description", "|*.bmp", {"*.bmp"}},
      {"a pair without patterns is dropped", "空|;|图像|*.bmp", {"图像 (*.bmp)"}},
      {"Qt's form is taken as it is", "Report 文件 (*.rmp);;All (*)", {"Report 文件 (*.rmp)", "All (*)"}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(endo::FileDialogNameFilters(QString::fromUtf8(c.filter)), c.expected) << c.name;
}

TEST(FileDialogTest, WildcardPatternsOfAName) {
  EXPECT_EQ(endo::WildcardPatterns("*.mpg;*.mpeg;*.avi;"), QStringList({"*.mpg", "*.mpeg", "*.avi"}));
  EXPECT_EQ(endo::WildcardPatterns("clip?.avi"), QStringList({"clip?.avi"}));
  EXPECT_TRUE(endo::WildcardPatterns("vg000001.mpg").isEmpty());
  EXPECT_TRUE(endo::WildcardPatterns("").isEmpty());
}

class FileDialogListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    for (const char* name : {"vg000001.avi", "vg000002.mpg", "vg000003.wmv", "ton.mp3", "alt.dat", "notiz.txt"}) {
      QFile file(folder.filePath(QString::fromUtf8(name)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("x");
    }
  }
  // The names the dialog's list shows once the folder has been read.
  static QStringList Listed(QFileDialog& dialog) {
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (!view || !view->model()) return {};
    QStringList names;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
      names << model->index(row, 0, view->rootIndex()).data().toString();
    names.sort();
    return names;
  }
  static QStringList WaitForListing(QFileDialog& dialog, const QStringList& expected) {
    endo::test::WaitFor([&] { return Listed(dialog) == expected; });
    return Listed(dialog);
  }
  QTemporaryDir folder;
};

// The recording window's open dialog: its filter and its preset name list
// the clips of the folder.
TEST_F(FileDialogListingTest, WindowsFilterAndPresetPatternsListTheClips) {
  QFileDialog dialog;
  endo::PrepareFileDialog(dialog, QStringLiteral("多煤体文件|*.avi;*.mpg;*.mp3;*.dat;"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDirectory(folder.path());
  const QStringList media = {"alt.dat", "ton.mp3", "vg000001.avi", "vg000002.mpg"};
  EXPECT_EQ(WaitForListing(dialog, media), media);

  endo::PresetFileName(dialog, QStringLiteral("*.mpg;*.mpeg;*.avi;*.wav;*.mp3;*.asf;*.wmv"));
  const QStringList preset = {"ton.mp3", "vg000001.avi", "vg000002.mpg", "vg000003.wmv"};
  EXPECT_EQ(WaitForListing(dialog, preset), preset);
  EXPECT_EQ(dialog.selectedNameFilter(), "*.mpg *.mpeg *.avi *.wav *.mp3 *.asf *.wmv");
  // The window's own filter stays offered after it.
  EXPECT_EQ(dialog.nameFilters(),
            QStringList({"*.mpg *.mpeg *.avi *.wav *.mp3 *.asf *.wmv", "多煤体文件 (*.avi *.mpg *.mp3 *.dat)"}));

  // A plain preset name is a file name.
  endo::PresetFileName(dialog, QStringLiteral("vg000001.avi"));
  EXPECT_EQ(dialog.selectedFiles(), QStringList({folder.filePath("vg000001.avi")}));
}

// The modal dialogs start in the folder (with the proposed name) they are
// given, offer the converted filter and return the choice; nothing on cancel.
TEST_F(FileDialogListingTest, ModalDialogsStartWhereAskedAndReturnTheChoice) {
  endo::ScopedModalHandler modal(QDialog::Accepted);
  QStringList offered;
  modal.OnShow = [&](QDialog* shown) {
    auto* dialog = qobject_cast<QFileDialog*>(shown);
    if (!dialog) return int(QDialog::Rejected);
    offered = dialog->nameFilters();
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(folder.path()).absolutePath());
    return int(QDialog::Accepted);
  };
  QString chosenFilter;
  const QString saved = endo::GetSaveFileName(nullptr, QStringLiteral("资料输出"), folder.filePath("备份.back"),
                                              QStringLiteral("数据库备份文件|*.back;"), &chosenFilter);
  EXPECT_EQ(saved, folder.filePath("备份.back"));
  EXPECT_EQ(offered, QStringList({"数据库备份文件 (*.back)"}));
  EXPECT_EQ(chosenFilter, "数据库备份文件 (*.back)");

  modal.OnShow = [&](QDialog* shown) {
    auto* dialog = qobject_cast<QFileDialog*>(shown);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    dialog->selectFile(QStringLiteral("vg000002.mpg"));
    return int(QDialog::Accepted);
  };
  EXPECT_EQ(endo::GetOpenFileName(nullptr, QString(), folder.path(), QStringLiteral("多煤体文件|*.avi;*.mpg")),
            folder.filePath("vg000002.mpg"));

  modal.OnShow = [](QDialog*) { return int(QDialog::Rejected); };
  EXPECT_TRUE(endo::GetOpenFileNames(nullptr, QString(), folder.path(), QString()).isEmpty());
  EXPECT_TRUE(endo::GetSaveFileName(nullptr, QString(), folder.path(), QString()).isEmpty());
}

// Under LANG=C the file list would write "5 Mar 2024"; the program writes
// dates in its own locale everywhere.
TEST_F(FileDialogListingTest, DatesAreWrittenInTheProgramsLocale) {
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  const QDateTime modified(QDate(2024, 3, 5), QTime(15, 4));
  {
    QFile file(folder.filePath("vg000001.avi"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
  }
  QFileDialog dialog;
  endo::PrepareFileDialog(dialog, QStringLiteral("多煤体文件|*.avi"));
  dialog.setViewMode(QFileDialog::Detail);
  dialog.setDirectory(folder.path());
  auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(tree, nullptr);
  const auto dateText = [tree] {
    const QModelIndex root = tree->rootIndex();
    return tree->model()->rowCount(root) == 1 ? tree->model()->index(0, 3, root).data().toString() : QString();
  };
  endo::test::WaitFor([&] { return !dateText().isEmpty(); });
  EXPECT_EQ(dateText(), QLocale().toString(modified, QLocale::ShortFormat));
  EXPECT_NE(dateText(), QLocale::c().toString(modified, QLocale::ShortFormat));
  QLocale::setDefault(previous);
}

// A file of a type the system does not know is named by the dialog's filter
// that lists its extension (a template is no "未知" file, nor "unknown"
// under LANG=C); a type the system knows keeps its own name, and a file no
// filter names stays unknown.
TEST_F(FileDialogListingTest, FiltersNameTheTypesTheSystemDoesNotKnow) {
  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());
  for (const char* name : {"A4-1.rmf", "病理.RMF", "字典.rmd", "胃镜.bmp", "其他.zq9"}) {
    QFile file(files.filePath(QString::fromUtf8(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\x03\x00\x15\x00\xff\x01", 6));  // binary, as a template
  }
  QFileDialog dialog;
  endo::PrepareFileDialog(
      dialog,
      QStringLiteral("所有文件|*.*|报表模板文件 (*.rmf)|*.rmf|数据字典文件 (*.rmd)|*.rmd|图片文件|*.bmp;*.zq8"));
  dialog.setViewMode(QFileDialog::Detail);
  dialog.setDirectory(files.path());
  auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(tree, nullptr);
  const auto type = [tree](const QString& name) {
    const QAbstractItemModel* model = tree->model();
    const QModelIndex root = tree->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row)
      if (model->index(row, 0, root).data().toString() == name) return model->index(row, 2, root).data().toString();
    return QString();
  };
  ASSERT_TRUE(endo::test::WaitFor([&] { return tree->model()->rowCount(tree->rootIndex()) == 5; }));
  const QMimeDatabase mimes;
  const QString unknown = mimes.mimeTypeForName(QStringLiteral("application/octet-stream")).comment();
  EXPECT_EQ(type(QStringLiteral("A4-1.rmf")), QStringLiteral("报表模板文件"));
  EXPECT_EQ(type(QStringLiteral("病理.RMF")), QStringLiteral("报表模板文件"));
  EXPECT_EQ(type(QStringLiteral("字典.rmd")), QStringLiteral("数据字典文件"));
  EXPECT_EQ(type(QStringLiteral("胃镜.bmp")),
            mimes.mimeTypeForFile(files.filePath(QStringLiteral("胃镜.bmp"))).comment());
  EXPECT_NE(type(QStringLiteral("胃镜.bmp")), QStringLiteral("图片文件"));
  EXPECT_EQ(type(QStringLiteral("其他.zq9")), unknown);
}

// The detailed list speaks Chinese, a folder's type too, and its size, type
// and date columns show every text whole in the program's font: pictures of
// 76.50 KiB and of 1023.99 KiB (a text longer than the one Qt sizes its
// column for, "128.88 GB") written on the last minute of a year.
TEST_F(FileDialogListingTest, TheDetailedListIsChineseAndShowsEveryTextWhole) {
  ASSERT_TRUE(endo::InstallQtTranslation());
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  const std::pair<const char*, int> pictures[] = {{"张伟1.jpg", 78336}, {"张伟2.jpg", 1048566}};
  for (const auto& [name, size] : pictures) {
    QFile file(folder.filePath(QString::fromUtf8(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 12, 31), QTime(23, 59)), QFileDevice::FileModificationTime));
  }
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Email")));
  // The dialog starts from Qt's own settings, not from those an earlier
  // dialog saved for the user.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QFileDialog dialog;
  dialog.setFont(QFont(endo::InstalledCjkFamily(), endo::kApplicationFontPointSize));
  endo::PrepareFileDialog(dialog);
  dialog.setViewMode(QFileDialog::Detail);
  dialog.setDirectory(folder.path());
  dialog.show();
  auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(tree, nullptr);
  const QAbstractItemModel* model = tree->model();
  // The texts of the size, type and date columns a column cuts: the item
  // view keeps a margin on each side of a text.
  const int margins = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
  const auto cut = [&] {
    QStringList texts;
    const QModelIndex root = tree->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row)
      for (int column = 1; column <= 3; ++column) {
        const QString text = model->index(row, column, root).data().toString();
        const int needed = tree->fontMetrics().horizontalAdvance(text) + margins;
        if (tree->columnWidth(column) < needed)
          texts << QStringLiteral("%1 (%2 < %3)").arg(text).arg(tree->columnWidth(column)).arg(needed);
      }
    return texts;
  };
  const auto type = [&](const QString& name) {
    const QModelIndex root = tree->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row)
      if (model->index(row, 0, root).data().toString() == name) return model->index(row, 2, root).data().toString();
    return QString();
  };
  ASSERT_TRUE(endo::test::WaitFor([&] {
    return model->rowCount(tree->rootIndex()) == 9 && !type(QStringLiteral("Email")).isEmpty();
  })) << model->rowCount(tree->rootIndex());
  QStringList headers;
  for (int column = 0; column < model->columnCount(tree->rootIndex()); ++column)
    headers << model->headerData(column, Qt::Horizontal).toString();
  EXPECT_EQ(headers, QStringList({"名称", "体积", "类型", "修改日期"}));
  EXPECT_EQ(type(QStringLiteral("Email")), QStringLiteral("文件夹"));
  // The columns follow the list once it was laid out.
  endo::test::WaitFor([&] { return cut().isEmpty(); });
  EXPECT_EQ(cut().join(u'\n').toStdString(), "");
  QLocale::setDefault(previous);
  endo::RemoveQtTranslation();
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

// The open dialog of several files, driven through its own widgets as a
// user drives it: every way of choosing several files returns all of them,
// in the order the name box shows them.
class FileDialogSeveralFilesTest : public ::testing::Test {
 protected:
  static constexpr int kBoundMs = 30000;
  struct Widgets {
    QFileDialog& dialog;
    QAbstractItemView& view;  // the list or the detail view, whichever shows
    QLineEdit& name;
  };
  using Gesture = std::function<void(Widgets&)>;

  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    for (const QString& name : kFiles) {
      QFile file(folder.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("x");
    }
  }
  // The names the view shows, in its order.
  static QStringList Shown(const QAbstractItemView& view) {
    QStringList names;
    for (int row = 0; view.model() && row < view.model()->rowCount(view.rootIndex()); ++row)
      names << view.model()->index(row, 0, view.rootIndex()).data().toString();
    return names;
  }
  static QStringList Highlighted(const QAbstractItemView& view) {
    QStringList names;
    for (const QModelIndex& row : view.selectionModel()->selectedRows()) names << row.data().toString();
    return names;
  }
  // A click on the name in the view, through the window as the pointer
  // gives it (the view takes the focus).
  static void Click(QAbstractItemView& view, const QString& name, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const int row = Shown(view).indexOf(name);
    ASSERT_GE(row, 0) << name.toStdString();
    const QRect cell = view.visualRect(view.model()->index(row, 0, view.rootIndex()));
    QWidget* window = view.window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, modifiers, view.viewport()->mapTo(window, cell.center()));
  }
  // Types the text key by key (a Chinese character as an input method
  // hands it over, a key press carrying it).
  static void Type(QLineEdit& name, const QString& text) {
    name.setFocus();
    ASSERT_TRUE(name.hasFocus());
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, &name, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
  static void Open(Widgets& w) {
    auto* buttons = w.dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Open)->click();
  }
  static QString Quoted(const QStringList& names) {
    QStringList quoted;
    for (const QString& n : names) quoted << QLatin1Char('"') + n + QLatin1Char('"');
    return quoted.join(QLatin1Char(' '));
  }

  // Runs the program's open dialog for several files, shown in the view
  // mode, with the gesture; returns the names chosen (each in the folder).
  QStringList Choose(const Gesture& gesture, QFileDialog::ViewMode mode = QFileDialog::List) {
    endo::ScopedModalHandler modal;
    modal.OnShow = [&](QDialog* shown) {
      auto* dialog = qobject_cast<QFileDialog*>(shown);
      if (!dialog) return int(QDialog::Rejected);
      dialog->setViewMode(mode);
      dialog->resize(900, 600);
      dialog->show();
      QApplication::setActiveWindow(dialog);
      QAbstractItemView* view = mode == QFileDialog::List
                                    ? static_cast<QAbstractItemView*>(dialog->findChild<QListView*>("listView"))
                                    : dialog->findChild<QTreeView*>("treeView");
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      auto* files = qobject_cast<QFileSystemModel*>(dialog->proxyModel()->sourceModel());
      if (!view || !name || !files) {
        ADD_FAILURE() << "the dialog lacks its view, name box or file model";
        return int(QDialog::Rejected);
      }
      if (!QTest::qWaitForWindowActive(dialog) ||
          !endo::test::WaitFor([&] { return Shown(*view).size() == kPictures; }, kBoundMs)) {
        ADD_FAILURE() << "the folder was not listed: " << Shown(*view).join(QLatin1Char(',')).toStdString();
        return int(QDialog::Rejected);
      }
      files->sort(0);  // the order the dialog sorts into anyway, now rather than later
      Widgets w{*dialog, *view, *name};
      gesture(w);
      return dialog->result();
    };
    QStringList names;
    for (const QString& path :
         endo::GetOpenFileNames(nullptr, QString(), folder.path(), QStringLiteral("图像|*.jpg;*.bmp;*.png"))) {
      EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(folder.path()).absolutePath());
      names << QFileInfo(path).fileName();
    }
    return names;
  }

  const QStringList kFiles = {QStringLiteral("a b.png"), QStringLiteral("图像 二.jpg"), QStringLiteral("c.png"),
                              QStringLiteral("d.bmp"),   QStringLiteral("病灶.png"),    QStringLiteral("notes.txt")};
  const int kPictures = 5;  // the files the filter lists
  QTemporaryDir folder;
};

TEST_F(FileDialogSeveralFilesTest, NamesTypedInQuotesAreAllReturnedInTheOrderTyped) {
  const QStringList typed = {QStringLiteral("图像 二.jpg"), QStringLiteral("a b.png"), QStringLiteral("病灶.png")};
  const struct {
    const char* name;
    std::function<void(Widgets&)> confirm;
  } cases[] = {
      {"Return in the name box", [](Widgets& w) { QTest::keyClick(&w.name, Qt::Key_Return); }},
      {"the Open button", [](Widgets& w) { Open(w); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList highlighted;
    EXPECT_EQ(Choose([&](Widgets& w) {
                Type(w.name, Quoted(typed));
                highlighted = Highlighted(w.view);
                c.confirm(w);
              }),
              typed);
    EXPECT_EQ(highlighted, typed) << "the list highlights every name typed";
  }
}

TEST_F(FileDialogSeveralFilesTest, ChoicesInTheListAreAllReturnedAsTheNameBoxShowsThem) {
  for (const QFileDialog::ViewMode mode : {QFileDialog::List, QFileDialog::Detail}) {
    SCOPED_TRACE(mode == QFileDialog::List ? "list" : "detail");
    QString nameBox;
    // Ctrl+click: in the order clicked.
    const QStringList clicked = {QStringLiteral("c.png"), QStringLiteral("图像 二.jpg"), QStringLiteral("a b.png")};
    EXPECT_EQ(Choose(
                  [&](Widgets& w) {
                    Click(w.view, clicked[0]);
                    Click(w.view, clicked[1], Qt::ControlModifier);
                    Click(w.view, clicked[2], Qt::ControlModifier);
                    nameBox = w.name.text();
                    Open(w);
                  },
                  mode),
              clicked);
    EXPECT_EQ(nameBox, Quoted(clicked));

    // Shift+click: the run of rows between the two clicks, in the view's order.
    QStringList run;
    EXPECT_EQ(Choose(
                  [&](Widgets& w) {
                    run = Shown(w.view).mid(1, 3);
                    Click(w.view, run.first());
                    Click(w.view, run.last(), Qt::ShiftModifier);
                    nameBox = w.name.text();
                    Open(w);
                  },
                  mode),
              run);
    EXPECT_EQ(run.size(), 3);
    EXPECT_EQ(nameBox, Quoted(run));

    // Ctrl+A in the view: every file listed, in the view's order.
    QStringList all;
    EXPECT_EQ(Choose(
                  [&](Widgets& w) {
                    all = Shown(w.view);
                    Click(w.view, all.first());
                    QTest::keyClick(&w.view, Qt::Key_A, Qt::ControlModifier);
                    nameBox = w.name.text();
                    Open(w);
                  },
                  mode),
              all);
    EXPECT_EQ(all.size(), kPictures);
    EXPECT_EQ(nameBox, Quoted(all));
  }
}

// A typed name that is no file is not dropped silently: the dialog cannot
// be confirmed, says which name it cannot find and returns nothing, rather
// than the names that are files.
TEST_F(FileDialogSeveralFilesTest, ATypedNameThatIsNoFileIsNamedAndNothingReturned) {
  QString said;
  bool stillOpen = false;
  EXPECT_TRUE(Choose([&](Widgets& w) {
                Type(w.name, Quoted({QStringLiteral("a b.png"), QStringLiteral("缺少.png")}));
                EXPECT_TRUE(Highlighted(w.view).isEmpty());
                auto* buttons = w.dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
                EXPECT_FALSE(buttons->button(QDialogButtonBox::Open)->isEnabled());
                // The dialog's warning is answered as it comes up.
                QTimer answer;
                QObject::connect(&answer, &QTimer::timeout, [&] {
                  for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                      said = box->text();
                      box->done(QMessageBox::Ok);
                    }
                });
                answer.start(10);
                QTest::keyClick(&w.name, Qt::Key_Return);
                stillOpen = w.dialog.isVisible();
                if (stillOpen) w.dialog.reject();
              }).isEmpty());
  EXPECT_TRUE(said.contains(QStringLiteral("缺少.png"))) << said.toStdString();
  EXPECT_TRUE(stillOpen);
}

}  // namespace
