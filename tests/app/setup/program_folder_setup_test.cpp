// Preparing a program folder: what is made, what is kept, and that a failed
// preparation leaves no partial file behind.
#include "app/setup/program_folder_setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <type_traits>

#include "platform/base/exception.h"
#include "platform/base/failure_code.h"
#include "platform/base/stream.h"
#include "platform/core/message_box.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

namespace {

using endo::setup::PrepareProgramFolder;
using testing::HasSubstr;

// Hidden files are included so that a leftover temporary file shows up too. The result is sorted
// by name, and a folder that does not exist gives an empty list.
QStringList FilesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
std::string Listed(const QString& folder) { return FilesIn(folder).join(' ').toStdString(); }

// Copies only the files directly in the resources folder, program and skins; other subfolders such
// as Print stay behind. A failed ASSERT leaves this helper, not the calling test.
void CopyResources(const QString& to) {
  const QString from = endo::setup::DefaultResourcesFolder();
  // The empty name stands for the resources folder itself.
  for (const QString& sub : {QString(), QStringLiteral("program"), QStringLiteral("skins")}) {
    ASSERT_TRUE(QDir().mkpath(to + '/' + sub));
    for (const QString& name : FilesIn(from + '/' + sub))
      ASSERT_TRUE(QFile::copy(from + '/' + sub + '/' + name, to + '/' + sub + '/' + name)) << name.toStdString();
  }
}

TEST(ProgramFolderSetup, MakesWhatIsMissingAndKeepsWhatExists) {
  QTemporaryDir dir;
  const QString root = dir.filePath("program");
  const auto first = PrepareProgramFolder(root, endo::setup::DefaultResourcesFolder());
  for (const char* made : {"data", "Picture", "Sys.ini", "color.ini", "Varen.udl", "data/data.mdb"})
    EXPECT_TRUE(first.created.contains(made)) << made;
  EXPECT_TRUE(first.kept.isEmpty());
  // Only the finished files are there: no temporary file beside them.
  EXPECT_EQ(Listed(root), "Sys.ini Varen.udl color.ini");
  EXPECT_EQ(Listed(root + "/data"), "data.mdb");
  // The examination report templates, with and without the diagram.
  QStringList templates;
  // Two kinds times nine numbers, 0 to 8, make 18 names. They are compared as a whole list, so an
  // extra file in Print fails as well as a missing one.
  for (const char* kind : {"A4-", "TA4-"})
    for (int n = 0; n <= 8; ++n) templates << QString::fromLatin1(kind) + QString::number(n) + ".rmf";
  templates.sort();
  EXPECT_EQ(FilesIn(root + "/Print"), templates);
  EXPECT_TRUE(first.created.contains("Print/TA4-2.rmf"));

  // A second run over the finished folder must create nothing and report the files as kept.
  const auto second = PrepareProgramFolder(root, endo::setup::DefaultResourcesFolder());
  EXPECT_TRUE(second.created.isEmpty());
  EXPECT_TRUE(second.kept.contains("data/data.mdb"));
}

TEST(ProgramFolderSetup, AFailedBuildLeavesNoDatabase) {
  QTemporaryDir dir;
  const QString resources = dir.filePath("resources");
  CopyResources(resources);
  {
    // The bad statement goes after everything the script already holds, so the build fails late.
    // The enclosing block closes the file, which flushes the line to disk before the script is
    // read.
    QFile broken(resources + "/defaults.sql");
    ASSERT_TRUE(broken.open(QIODevice::Append));
    broken.write("INSERT INTO no_such_table VALUES (1);\n");
  }
  const QString root = dir.filePath("program");
  try {
    PrepareProgramFolder(root, resources);
    // Reached only when nothing was thrown; without it the test would pass although the broken
    // script was accepted.
    ADD_FAILURE() << "a broken script built a database";
  } catch (const Exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("no_such_table"));
  }
  // An empty data folder and an absent one both list as "", so either outcome is accepted.
  EXPECT_EQ(Listed(root + "/data"), "");

  // The next run builds it.
  QFile::remove(resources + "/defaults.sql");
  QFile::copy(endo::setup::DefaultResourcesFolder() + "/defaults.sql", resources + "/defaults.sql");
  EXPECT_TRUE(PrepareProgramFolder(root, resources).created.contains("data/data.mdb"));
}

TEST(ProgramFolderSetup, AShippedFileThatCannotBeReadIsNamed) {
  QTemporaryDir dir;
  const QString resources = dir.filePath("resources");
  CopyResources(resources);
  // The file is removed from the copied resources, which leaves the shipped folder intact for the
  // other tests.
  ASSERT_TRUE(QFile::remove(resources + "/program/color.ini"));
  const QString root = dir.filePath("program");
  try {
    PrepareProgramFolder(root, resources);
    ADD_FAILURE() << "a missing shipped file went unnoticed";
  } catch (const Exception& e) {
    // The whole message is compared, path and reason included, while the next line checks that the
    // error code travels with the exception.
    EXPECT_EQ(QString::fromUtf8(e.what()), "无法读取文件：" + resources + "/program/color.ini（文件不存在）");
    EXPECT_EQ(endo::CodeOf(e).error, ENOENT);
  }
  EXPECT_FALSE(QFile::exists(root + "/color.ini"));
}

// A report template an earlier version shipped, never changed since, gives
// way to the one shipped now; one changed in the designer stays as it is,
// and a missing one is made.
TEST(ProgramFolderSetup, UnchangedEarlierTemplatesGiveWayToTheShippedOnes) {
  QTemporaryDir dir;
  const QString resources = dir.filePath("resources");
  CopyResources(resources);
  auto write = [](const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
  };
  auto read = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
  };
  auto sum = [](const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
  };
  ASSERT_TRUE(QDir().mkpath(resources + "/Print"));
  for (const char* name : {"A4-1.rmf", "A4-2.rmf", "A4-3.rmf"})
    write(resources + "/Print/" + name, "now " + QByteArray(name));
  // The list mixes a comment line, a lowercase sum, an uppercase sum and a blank line. A4-1 in the
  // folder hashes to a listed sum; A4-2 has extra words, so its sum is not listed and the file
  // counts as changed.
  write(resources + "/Print/superseded.sha256",
        "# earlier templates\n" + sum("old A4-1.rmf") + "\n" + sum("old A4-2.rmf").toUpper() + "\n\n");
  const QString root = dir.filePath("program");
  ASSERT_TRUE(QDir().mkpath(root + "/Print"));
  write(root + "/Print/A4-1.rmf", "old A4-1.rmf");
  write(root + "/Print/A4-2.rmf", "old A4-2.rmf, changed in the designer");

  const auto first = PrepareProgramFolder(root, resources);
  EXPECT_EQ(read(root + "/Print/A4-1.rmf"), "now A4-1.rmf");
  EXPECT_EQ(read(root + "/Print/A4-2.rmf"), "old A4-2.rmf, changed in the designer");
  EXPECT_EQ(read(root + "/Print/A4-3.rmf"), "now A4-3.rmf");
  // Compared as a whole list: A4-1 is the only file that may be replaced.
  EXPECT_EQ(first.replaced, QStringList{"Print/A4-1.rmf"});
  EXPECT_TRUE(first.kept.contains("Print/A4-2.rmf"));
  EXPECT_TRUE(first.created.contains("Print/A4-3.rmf"));
  // The list of sums stays in the resources and is not copied into the program folder.
  EXPECT_EQ(Listed(root + "/Print"), "A4-1.rmf A4-2.rmf A4-3.rmf");

  // A4-1 now holds the current text, so this run keeps it and does not replace it again.
  const auto second = PrepareProgramFolder(root, resources);
  EXPECT_TRUE(second.replaced.isEmpty());
  EXPECT_TRUE(second.kept.contains("Print/A4-1.rmf"));
}

// The template shipped now as it reads after Edit, written again by the
// report engine.
QByteArray ShippedTemplateEdited(const QString& name, const std::function<void(TRMReport&)>& edit) {
  RMRegisterStandardViews();
  QFile file(endo::setup::DefaultResourcesFolder() + "/Print/" + name);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  TRMReport report;
  endo::ScopedMessageHandler boxes;
  TFixedMemoryStream in(bytes.constData(), bytes.size());
  EXPECT_TRUE(report.LoadFromStream(in));
  edit(report);
  TMemoryStream out;
  report.SaveToStream(out);
  // The report is local and dies on return, so the global is cleared lest it still point there.
  RMActiveReport = nullptr;
  // QByteArray copies the bytes, so the result outlives the stream's memory.
  return QByteArray(reinterpret_cast<const char*>(out.Memory()), qsizetype(out.Size()));
}

// Returns the first object of the given type on the first page. Memos without text are passed over
// because an edit below writes to Memo[0]. The Memo test is compiled for every View, so a View
// needs that member even where the type check makes it irrelevant.
template <class View>
View* First(TRMReport& report) {
  TRMPage* page = report.Pages()->GetPage(0);
  for (int i = 0; i < page->ObjectCount(); ++i)
    if (auto* v = dynamic_cast<View*>(page->Object(i)); v && (!std::is_same_v<View, TRMMemoView> || !v->Memo.isEmpty()))
      return v;
  ADD_FAILURE() << "no such object";
  // ADD_FAILURE does not stop the test, so callers still get an object to write to; being static,
  // it stays valid after the return.
  static View none;
  return &none;
}

// A program folder's template is the shipped one, unchanged, when the report
// reads from it what it reads from the shipped one: the extent of a band
// across the page, which the designer lays anew whenever it draws it, does
// not count; the place, size and texts of everything else do.
TEST(ProgramFolderSetup, ATemplateDifferingOnlyWhereTheDesignerLaysItsBandsIsTheShippedOne) {
  struct Case {
    const char* what;
    std::function<void(TRMReport&)> edit;
    bool shipped;
  } const cases[] = {
      {"bands laid across a page 800 wide",
       [](TRMReport& r) {
         // Every band on the page is changed here, whereas the next case changes only the first,
         // so a mix of old and new extents is covered too.
         for (int i = 0; i < r.Pages()->GetPage(0)->ObjectCount(); ++i)
           if (auto* band = dynamic_cast<TRMBandView*>(r.Pages()->GetPage(0)->Object(i))) {
             band->Left = 0;
             band->Width = 800;
           }
       },
       true},
      {"one band laid across a page 793 wide",
       [](TRMReport& r) {
         First<TRMBandView>(r)->Left = 0;
         First<TRMBandView>(r)->Width = 793;
       },
       true},
      {"a band's top moved", [](TRMReport& r) { ++First<TRMBandView>(r)->Top; }, false},
      {"a band's height changed", [](TRMReport& r) { ++First<TRMBandView>(r)->Height; }, false},
      {"a memo moved a pixel", [](TRMReport& r) { ++First<TRMMemoView>(r)->Left; }, false},
      {"a memo made wider", [](TRMReport& r) { ++First<TRMMemoView>(r)->Width; }, false},
      {"a memo's text changed", [](TRMReport& r) { First<TRMMemoView>(r)->Memo[0] += "："; }, false},
      {"a memo added",
       [](TRMReport& r) {
         auto memo = std::make_unique<TRMMemoView>();
         memo->Name = "Memo99";
         memo->SetBounds(40, 40, 100, 20);
         // The page takes ownership of the memo, which must not be used after the move.
         r.Pages()->GetPage(0)->AddObject(std::move(memo));
       },
       false},
  };
  QTemporaryDir dir;
  const QString root = dir.filePath("program");
  const QString resources = endo::setup::DefaultResourcesFolder();
  // This first run creates the Print folder that folderHolds writes into; the cases then overwrite
  // only A4-2.rmf.
  PrepareProgramFolder(root, resources);
  QFile shippedFile(resources + "/Print/A4-2.rmf");
  ASSERT_TRUE(shippedFile.open(QIODevice::ReadOnly));
  const QByteArray shipped = shippedFile.readAll();
  const QString target = root + "/Print/A4-2.rmf";
  // The file closes when the lambda returns, so the bytes are on disk before the folder is
  // prepared again.
  auto folderHolds = [&](const QByteArray& bytes) {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  };
  auto read = [&] {
    QFile f(target);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray bytes = ShippedTemplateEdited("A4-2.rmf", c.edit);
    // The edited bytes must differ from the shipped ones. Otherwise equal sums would prove
    // nothing, and there would be no replacement to observe.
    ASSERT_NE(bytes, shipped);
    // Both sides are truth values: the sums must match exactly when the case says the template
    // still counts as shipped.
    EXPECT_EQ(endo::setup::TemplateContentSum(bytes) == endo::setup::TemplateContentSum(shipped), c.shipped);
    folderHolds(bytes);
    const auto result = PrepareProgramFolder(root, resources);
    // With a band 800 wide the sums agree, so the shipped bytes come back and the file is listed
    // as replaced. With a memo moved one pixel they differ, so the edited bytes stay and it is not
    // listed.
    EXPECT_EQ(read(), c.shipped ? shipped : bytes);
    EXPECT_EQ(result.replaced.contains("Print/A4-2.rmf"), c.shipped);
  }
  // A file the report cannot read is the user's too: a template cut short.
  folderHolds(shipped.left(shipped.size() / 2));
  // An unreadable template has an empty sum, which must not count as a match, so the half file
  // survives the next run byte for byte.
  EXPECT_EQ(endo::setup::TemplateContentSum(shipped.left(shipped.size() / 2)), QByteArray());
  PrepareProgramFolder(root, resources);
  EXPECT_EQ(read(), shipped.left(shipped.size() / 2));
}

}  // namespace
