// The program's file dialogs: filters in the Windows form become Qt's, the
// dialog lists the files they match (also for a preset name of patterns), and
// its dates are written in the program's locale.
#include "platform/core/file_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QLocale>
#include <QTemporaryDir>
#include <QTreeView>

#include "platform/core/modal.h"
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

}  // namespace
