// The skin packer program, run as the build runs it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/base/codepage.h"
#include "skin/skin_data.h"
#include "skin_test_util.h"

namespace {

// ASSERT_TRUE returns from the function it stands in, so a failed open ends this helper but not
// the calling test. The bytes are flushed and the file closed when `file` goes out of scope,
// before the packer is started.
void WriteFile(const QString& path, const std::vector<uint8_t>& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

// Gives the packer's exit code, or -1 when it cannot start, crashes or runs longer than 30
// seconds, so none of these can pass for the codes 0, 1 and 2 expected below.
int RunPacker(const QStringList& arguments, QString* errors = nullptr) {
  QProcess packer;
  packer.start(QStringLiteral(SKIN_PACKER_PATH), arguments);
  if (!packer.waitForFinished(30000)) return -1;
  if (errors) *errors = QString::fromUtf8(packer.readAllStandardError());
  return packer.exitStatus() == QProcess::NormalExit ? packer.exitCode() : -1;
}

TEST(SkinPacker, PacksTheDescriptionAndTheBitmapsItNames) {
  skin_test::CapturedMessages messages;
  QTemporaryDir dir;
  const std::string description =
      "[TitlebarSkin]\r\nSkinName=打包\r\n[Personality]\r\nTop=skins\\top.bmp\r\nLeft=top.bmp\r\n"
      "[Buttons]\r\nBitmap=\"button.bmp\"\r\n; Radio=unused.bmp\r\n";
  // The description is stored as GB bytes, so the SkinName check at the end covers the decoding of
  // the text too.
  WriteFile(dir.filePath("my.ini"), skin_test::Bytes(endo::codepage::Utf8ToGb(description)));
  WriteFile(dir.filePath("top.bmp"), skin_test::SolidBmp(12, 8));
  WriteFile(dir.filePath("button.bmp"), skin_test::SolidBmp(50, 10));
  WriteFile(dir.filePath("unused.bmp"), skin_test::SolidBmp(1, 1));

  ASSERT_EQ(RunPacker({dir.filePath("my.ini"), dir.filePath("my.skn")}), 0);

  QFile file(dir.filePath("my.skn"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  TMemoryStream archive = skin_test::StreamOf(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TSkinReader reader;
  ASSERT_TRUE(reader.Load(archive));
  // top.bmp is named twice, once behind a folder, yet is stored once under its bare file name. The
  // quotes around button.bmp are dropped, and unused.bmp stays out because its line is a comment.
  EXPECT_EQ(reader.Names(), QStringList({"my.ini", "top.bmp", "button.bmp"}));

  TSkinData skin;
  skin.SetSkinFile(dir.filePath("my.skn"));
  EXPECT_EQ(skin.SkinName(), "打包");
  EXPECT_EQ(skin.Border(TSkinData::bsTop).Bitmap.size(), QSize(12, 8));
  EXPECT_EQ(skin.Buttons().Bitmap.size(), QSize(50, 10));
}

TEST(SkinPacker, MissingBitmapFailsWithoutWritingAnArchive) {
  QTemporaryDir dir;
  WriteFile(dir.filePath("bad.ini"), skin_test::Bytes("[Personality]\r\nTop=absent.bmp\r\n"));
  EXPECT_EQ(RunPacker({dir.filePath("bad.ini"), dir.filePath("bad.skn")}), 1);
  EXPECT_FALSE(QFile::exists(dir.filePath("bad.skn")));
  // A missing bitmap ends with 1, a missing argument with 2.
  EXPECT_EQ(RunPacker({dir.filePath("bad.ini")}), 2);
}

TEST(SkinPacker, AnArchiveThatCannotBeWrittenIsReported) {
  QTemporaryDir dir;
  WriteFile(dir.filePath("ok.ini"), skin_test::Bytes("[TitlebarSkin]\r\nSkinName=x\r\n"));
  // The subfolder keeps ok.skn from being empty, so removing it as an empty folder would fail too;
  // the last check shows that it is still there.
  ASSERT_TRUE(QDir(dir.path()).mkpath("ok.skn/inside"));  // a folder where the archive should go
  QString errors;
  EXPECT_EQ(RunPacker({dir.filePath("ok.ini"), dir.filePath("ok.skn")}, &errors), 1);
  EXPECT_TRUE(errors.contains(dir.filePath("ok.skn"))) << errors.toStdString();
  EXPECT_TRUE(errors.contains("Is a directory")) << errors.toStdString();
  EXPECT_TRUE(QDir(dir.filePath("ok.skn/inside")).exists());
}

}  // namespace
