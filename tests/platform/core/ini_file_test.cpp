#include "platform/core/ini_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/core/codepage_qt.h"

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void TearDown() override { endo::SetUserConfigFolder(QString()); }
  QString Path(const QString& name) const { return dir_.path() + '/' + name; }
  void WriteBytes(const QString& name, const QByteArray& bytes) {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray ReadBytes(const QString& name) const {
    QFile f(Path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QTemporaryDir dir_;
};

TEST_F(IniFileTest, ReadsWithDefaultsAndIgnoresCase) {
  WriteBytes("a.ini",
             "[Video]\r\nW = 640 \r\nRED=-12\r\nHex=0x1F\r\nDollar=$10\r\nBad=12abc\r\nEmpty=\r\n"
             "Quoted=\"  x \"\r\nFlag=1\r\nMask=0xFFFFFFFF\r\nAll=$FFFFFFFF\r\nWide=0x100000000\r\n"
             "[picture]\r\nsize=3\r\n");
  TIniFile ini(Path("a.ini"));
  struct Case {
    const char* section;
    const char* key;
    int def;
    int expected;
  } cases[] = {
      {"video", "w", 720, 640},
      {"VIDEO", "red", 0, -12},
      {"Video", "hex", 0, 31},
      {"Video", "dollar", 0, 16},
      {"Video", "Bad", 7, 7},
      {"Video", "Empty", 5, 5},
      {"Video", "H", 576, 576},
      {"Missing", "W", 9, 9},
      {"PICTURE", "SIZE", 1, 3},
      // Hexadecimal values are bit patterns: all 32 bits set is -1; wider is no number.
      {"Video", "Mask", 0, -1},
      {"Video", "All", 0, -1},
      {"Video", "Wide", 8, 8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini.ReadInteger(c.section, c.key, c.def), c.expected) << c.section << "/" << c.key;
  EXPECT_EQ(ini.ReadString("video", "quoted", "d"), "  x ");
  EXPECT_EQ(ini.ReadString("video", "empty", "d"), "");  // present but empty is not the default
  EXPECT_EQ(ini.ReadString("video", "nope", "d"), "d");
  EXPECT_TRUE(ini.ReadBool("VIDEO", "flag", false));
  EXPECT_TRUE(ini.ReadBool("VIDEO", "nope", true));
  EXPECT_FALSE(ini.ReadBool("VIDEO", "RED", true) == false);  // -12 is non-zero
  EXPECT_EQ(ini.ReadInteger("x", "y", 4), 4);                 // file-less sections
  TIniFile missing(Path("none.ini"));
  EXPECT_EQ(missing.ReadInteger("Skins", "Picture", 2), 2);
}

TEST_F(IniFileTest, WritesGbBytesAndKeepsForeignLines) {
  const QByteArray original =
      endo::codepage::ToGb("; 注释行\r\n[Video]\r\nW=720\r\nstray text\r\n\r\n[伪彩一]\r\nRed=1\r\n");
  WriteBytes("c.ini", original);
  TIniFile ini(Path("c.ini"));
  ini.WriteInteger("video", "w", 800);         // replaced in place, key spelling kept
  ini.WriteString("VIDEO", "Name", "内窥镜");  // added at the end of its section
  ini.WriteInteger("伪彩二", "Green", 5);      // new section at the end
  ini.WriteBool("伪彩一", "Blue", true);

  const QByteArray bytes = ReadBytes("c.ini");
  EXPECT_EQ(endo::codepage::FromGb(bytes),
            "; 注释行\r\n[Video]\r\nW=800\r\nName=内窥镜\r\nstray text\r\n\r\n[伪彩一]\r\nRed=1\r\nBlue=1\r\n"
            "\r\n[伪彩二]\r\nGreen=5\r\n");
  EXPECT_TRUE(bytes.contains(endo::codepage::ToGb("内窥镜")));
  EXPECT_FALSE(bytes.contains(QString("内窥镜").toUtf8()));
  EXPECT_EQ(ini.ReadString("video", "NAME", ""), "内窥镜");
  EXPECT_EQ(ini.ReadInteger("伪彩二", "green", 0), 5);
}

TEST_F(IniFileTest, SectionListsAndErasing) {
  WriteBytes("s.ini", "[A]\nk1=1\nk2=2\n[B]\nx=9\n[a]\nk3=3\n");
  TIniFile ini(Path("s.ini"));
  QStringList list{"stale"};
  ini.ReadSections(list);
  EXPECT_EQ(list, QStringList({"A", "B", "a"}));
  ini.ReadSection("a", list);  // the first section of that name counts
  EXPECT_EQ(list, QStringList({"k1", "k2"}));
  ini.ReadSectionValues("A", list);
  EXPECT_EQ(list, QStringList({"k1=1", "k2=2"}));
  EXPECT_TRUE(ini.SectionExists("b"));
  EXPECT_TRUE(ini.ValueExists("A", "K2"));
  EXPECT_FALSE(ini.ValueExists("B", "k1"));

  ini.DeleteKey("a", "K1");
  EXPECT_FALSE(ini.ValueExists("A", "k1"));
  ini.EraseSection("b");
  EXPECT_FALSE(ini.SectionExists("B"));
  EXPECT_EQ(ini.ReadInteger("A", "k2", 0), 2);
  // Unix line ends stay Unix line ends.
  EXPECT_FALSE(ReadBytes("s.ini").contains('\r'));
}

TEST_F(IniFileTest, WriteIsAtomicAndFailureIsReported) {
  TIniFile ini(Path("w.ini"));
  ini.WriteInteger("Skins", "Picture", 3);
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList({"w.ini"}));  // no temporary left
  EXPECT_EQ(ReadBytes("w.ini"), "[Skins]\r\nPicture=3\r\n");

  // A failed write names the file and the reason in the user's words,
  // chosen by the system's error, and keeps the old file.
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {
      {"no/such/folder/x.ini", "保存设置失败：文件夹不存在"},
      // A folder cannot be replaced by a file.
      {"folder.ini", "保存设置失败：已有同名的文件夹"},
  };
  ASSERT_TRUE(QDir(dir_.path()).mkpath("folder.ini/keep"));
  for (const Case& c : cases) {
    TIniFile unwritable(Path(c.name));
    try {
      unwritable.WriteString("a", "b", "c");
      ADD_FAILURE() << c.name;
    } catch (const EIniFileException& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr(QDir::toNativeSeparators(Path(c.name)).toStdString())) << c.name;
      EXPECT_THAT(e.what(), testing::StartsWith(c.reason)) << c.name;
    }
  }
  EXPECT_TRUE(QDir(Path("folder.ini/keep")).exists());
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList({"w.ini"}));
}

// Writing what the file holds already leaves the file as it is: a window
// that stores its settings unchanged when it closes has nothing to fail on
// a full disk.
TEST_F(IniFileTest, AWriteOfWhatTheFileHoldsLeavesItAlone) {
  TIniFile ini(Path("u.ini"));
  ini.WriteStrings("Video", {{"Size", "2"}, {"Device", "相机"}});
  const auto inode = [&] {
    struct stat st {};
    return ::stat(QFile::encodeName(Path("u.ini")).constData(), &st) == 0 ? st.st_ino : 0;
  };
  const auto before = inode();
  ASSERT_NE(before, 0u);
  ini.WriteString("Video", "Size", "2");
  ini.WriteStrings("video", {{"device", "相机"}, {"Size", "2"}});
  EXPECT_EQ(inode(), before);
  ini.WriteString("Video", "Size", "3");
  EXPECT_NE(inode(), before);
  EXPECT_EQ(ini.ReadInteger("Video", "Size", 0), 3);
}

TEST_F(IniFileTest, SeveralKeysGoToTheFileInOneReplacement) {
  // Each save runs in a new process started from the test's beginning; the
  // file it writes is this process's, named through the environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (qEnvironmentVariableIsEmpty("ENDO_INI_TEST_FILE")) qputenv("ENDO_INI_TEST_FILE", Path("color.ini").toUtf8());
  const QString file = qEnvironmentVariable("ENDO_INI_TEST_FILE");
  auto read = [&file] {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  const QByteArray before = endo::codepage::ToGb("[伪彩一]\r\nRed=1\r\n; note\r\n[Video]\r\nW=720\r\n");
  if (read().isEmpty()) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(before);
  }
  auto save = [&file](const char* crashAt) {
    ::setenv("ENDO_CRASH_AT", crashAt, 1);
    TIniFile(file).WriteStrings("伪彩一", {{"red", "5"}, {"Green", "6"}, {"Blue", "7"}});
    std::exit(0);
  };
  // Killed before the file is replaced: every old value, none of the new.
  EXPECT_EXIT(save("atomic-file.synced#1"), testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(read(), before);
  // There is no second replacement to be killed at: the keys go in one.
  EXPECT_EXIT(save("atomic-file.synced#2"), testing::ExitedWithCode(0), "");
  qunsetenv("ENDO_INI_TEST_FILE");
  // The key keeps its spelling; new keys follow the section's last key.
  EXPECT_EQ(read(), endo::codepage::ToGb("[伪彩一]\r\nRed=5\r\nGreen=6\r\nBlue=7\r\n; note\r\n[Video]\r\nW=720\r\n"));
  // A missing section comes at the end with its keys in the given order.
  TIniFile(file).WriteStrings("伪彩二", {{"Red", "1"}, {"Green", "2"}});
  EXPECT_TRUE(read().endsWith(endo::codepage::ToGb("\r\n\r\n[伪彩二]\r\nRed=1\r\nGreen=2\r\n")));
}

TEST_F(IniFileTest, BareNameLivesInTheUserConfigFolder) {
  endo::SetUserConfigFolder(Path("config"));
  TIniFile ini("OkDemo.ini");
  EXPECT_EQ(ini.FileName(), Path("config/OkDemo.ini"));
  ini.WriteInteger("Init", "MakeMirror", 1);
  EXPECT_TRUE(QFile::exists(Path("config/OkDemo.ini")));
  EXPECT_EQ(TIniFile("OkDemo.ini").ReadInteger("init", "makemirror", 0), 1);
  // A name with a folder is used as given, backslashes included.
  EXPECT_EQ(TIniFile(dir_.path() + "\\sub\\x.ini").FileName(), dir_.path() + "/sub/x.ini");
}

}  // namespace
