// The user's key store: typed values under key paths, one file, atomic
// writes, and the ini-style access used for window placements.
#include "platform/core/key_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <functional>
#include <utility>

#include "tests/support/key_store_fixture.h"

namespace {

using KeyStoreTest = endo::test::KeyStoreFolderTest;

TEST_F(KeyStoreTest, TypedValuesSurviveANewObject) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Maker\\Product", true));
    reg.WriteInteger("Count", -5);
    reg.WriteString("Name", "内镜工作站");
    reg.WriteBinaryData("Blob", QByteArray("\x00\x01\xFF", 3));
    reg.WriteBool("On", true);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\software/maker\\PRODUCT", false));  // any case, either separator
  EXPECT_EQ(reg.CurrentPath(), "Software\\Maker\\Product");
  EXPECT_EQ(reg.ReadInteger("count"), -5);
  EXPECT_EQ(reg.ReadString("NAME"), "内镜工作站");
  EXPECT_EQ(reg.ReadBinaryData("Blob"), QByteArray("\x00\x01\xFF", 3));
  EXPECT_TRUE(reg.ReadBool("On"));
  EXPECT_EQ(reg.GetDataType("Count"), rdInteger);
  EXPECT_EQ(reg.GetDataType("Name"), rdString);
  EXPECT_EQ(reg.GetDataType("Blob"), rdBinary);
  EXPECT_EQ(reg.GetDataType("Missing"), rdUnknown);
  EXPECT_EQ(reg.ReadString("Missing"), "");

  // Wrong types and missing values.
  EXPECT_THROW(reg.ReadInteger("Name"), ERegistryException);
  EXPECT_THROW(reg.ReadInteger("Missing"), ERegistryException);
  EXPECT_THROW(reg.ReadString("Count"), ERegistryException);
  EXPECT_THROW(reg.ReadBinaryData("Name"), ERegistryException);

  // Replacing a value changes its type.
  reg.WriteString("Count", "7");
  EXPECT_EQ(reg.GetDataType("Count"), rdString);
  EXPECT_TRUE(QFile::exists(endo::KeyStoreFileName()));
}

TEST_F(KeyStoreTest, KeysAndValuesAreListedAndDeleted) {
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("Software\\A", false));
  ASSERT_TRUE(reg.OpenKey("Software\\A\\B\\C", true));
  reg.WriteInteger("X", 1);
  ASSERT_TRUE(reg.OpenKey("\\Software\\A", false));
  ASSERT_TRUE(reg.OpenKey("D", true));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), "Software\\A\\D");
  reg.WriteInteger("Y", 2);
  reg.WriteInteger("Z", 3);
  QStringList names;
  reg.GetValueNames(names);
  names.sort();
  EXPECT_EQ(names, (QStringList{"Y", "Z"}));
  EXPECT_TRUE(reg.DeleteValue("y"));
  EXPECT_FALSE(reg.DeleteValue("y"));
  EXPECT_FALSE(reg.ValueExists("Y"));

  ASSERT_TRUE(reg.OpenKey("\\Software\\A", false));
  reg.GetKeyNames(names);
  names.sort();
  EXPECT_EQ(names, (QStringList{"B", "D"}));
  EXPECT_TRUE(reg.DeleteKey("B"));
  EXPECT_FALSE(reg.KeyExists("B\\C"));
  EXPECT_TRUE(reg.KeyExists("D"));
  EXPECT_FALSE(reg.DeleteKey("B"));
}

TEST_F(KeyStoreTest, WritesAreAtomicAndADamagedStoreIsKeptAside) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\A", true));
  reg.WriteInteger("X", 1);
  // Only the store itself is in the folder: no temporary file is left behind.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"keystore.json"});

  // A damaged file is not overwritten by the next write.
  {
    QFile f(endo::KeyStoreFileName());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ not json");
  }
  EXPECT_FALSE(reg.KeyExists("\\Software\\A"));
  ASSERT_TRUE(reg.OpenKey("\\Software\\B", true));
  reg.WriteInteger("Y", 2);
  QFile aside(endo::KeyStoreFileName() + ".damaged");
  ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
  EXPECT_EQ(aside.readAll(), "{ not json");
  EXPECT_EQ(reg.ReadInteger("Y"), 2);

  // A store that cannot be read or written raises, naming the file and the reason.
  const QString blocked = dir_.path() + "/blocked";
  ASSERT_TRUE(QDir().mkpath(blocked + "/keystore.json"));  // a folder where the file should be
  {
    QFile plain(dir_.path() + "/plain");  // a file where the folder should be
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  }
  struct Case {
    QString folder;
    const char* message;
  } cases[] = {
      {blocked, "Cannot read the key store"},
      {dir_.path() + "/plain", "Cannot write the key store"},
  };
  for (const Case& c : cases) {
    endo::SetKeyStoreFolder(c.folder);
    TRegistry other;
    try {
      other.OpenKey("Software\\C", true);
      ADD_FAILURE() << c.message;
    } catch (const ERegistryException& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr(c.message));
      EXPECT_THAT(e.what(), testing::HasSubstr(endo::KeyStoreFileName().toStdString()));
    }
  }
  EXPECT_TRUE(QDir(blocked + "/keystore.json").exists());
}

// The store is read again whenever another program has changed its file,
// even to bytes of the same length under the same modification time.
TEST_F(KeyStoreTest, AFileChangedByAnotherProgramIsReadAgain) {
  const QDateTime old(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
  const struct {
    const char* name;
    QByteArray from, to;
    int expected;
  } cases[] = {
      {"the value in place", "\"data\": 1", "\"data\": 7", 7},
      {"the value's name", "\"Count\"", "\"Other\"", -1},
  };
  for (const auto& c : cases) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Changed", true)) << c.name;
    reg.WriteInteger("Count", 1);
    ASSERT_EQ(reg.ReadInteger("Count"), 1) << c.name;
    {
      QFile file(endo::KeyStoreFileName());
      ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << c.name;
      QByteArray bytes = file.readAll();
      ASSERT_TRUE(bytes.contains(c.from)) << c.name;
      bytes.replace(c.from, c.to);
      ASSERT_TRUE(file.seek(0)) << c.name;
      ASSERT_EQ(file.write(bytes), bytes.size()) << c.name;
      ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime)) << c.name;
    }
    EXPECT_EQ(reg.ValueExists("Count") ? reg.ReadInteger("Count") : -1, c.expected) << c.name;
    reg.DeleteKey("\\Software\\Changed");
  }
}

TEST_F(KeyStoreTest, IniAccessUsesSectionsAsSubKeys) {
  TRegistryIniFile ini("Software\\Maker");
  EXPECT_EQ(ini.ReadInteger("Form\\TX", "Width", 33), 33);
  EXPECT_TRUE(ini.ReadBool("Form\\TX", "Maximized", true));
  ini.WriteInteger("Form\\TX", "Width", 640);
  ini.WriteBool("Form\\TX", "Maximized", false);
  ini.WriteString("Form\\TX", "Height", "480");
  ini.WriteString("Form\\TX", "Text", "abc");
  EXPECT_EQ(ini.ReadInteger("form\\tx", "width", 0), 640);
  EXPECT_FALSE(ini.ReadBool("Form\\TX", "Maximized", true));
  EXPECT_EQ(ini.ReadInteger("Form\\TX", "Height", 0), 480);  // numeric text reads as a number
  EXPECT_EQ(ini.ReadInteger("Form\\TX", "Text", 9), 9);
  EXPECT_EQ(ini.ReadString("Form\\TX", "Width", ""), "640");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Maker\\Form\\TX", false));
  EXPECT_EQ(reg.GetDataType("Width"), rdInteger);
  ini.EraseSection("Form\\TX");
  EXPECT_FALSE(ini.ValueExists("Form\\TX", "Width"));
}

// The store's file is written as QJsonDocument writes it: the file equals
// Qt's own indented writing of what it reads from it, byte for byte, for
// names and texts that need escaping, non-ASCII text, whole numbers at both
// ends, binary data, keys without values and values named in mixed case.
TEST_F(KeyStoreTest, FileIsWhatQtWritesOfItsOwnReading) {
  const QString file = endo::KeyStoreFileName();
  const auto qtWriting = [&] {
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    return std::make_pair(bytes, QJsonDocument::fromJson(bytes).toJson(QJsonDocument::Indented));
  };
  const struct {
    const char* name;
    std::function<void(TRegistry&)> write;
  } cases[] = {
      {"empty key", [](TRegistry&) {}},
      {"numbers",
       [](TRegistry& r) {
         r.WriteInteger("zero", 0);
         r.WriteInteger("Max", -1);  // 4294967295 as stored
         r.WriteInteger("million", 1000000);
         r.WriteInteger("Big", 2147483647);
       }},
      {"texts",
       [](TRegistry& r) {
         r.WriteString("plain", "YUY2 1920x1080");
         r.WriteString("quote\"back\\slash", "a\"b\\c/d");
         r.WriteString("control", QString("tab\tline\nnul") + QChar(0) + QChar(0x1f) + QChar(0x7f));
         r.WriteString("中文", "内镜工作站 é");
         r.WriteString("", "empty name");
         r.WriteString("empty", "");
       }},
      {"binary and case",
       [](TRegistry& r) {
         r.WriteBinaryData("Blob", QByteArray("\x00\x01\xFF", 3));
         r.WriteBinaryData("blob2", QByteArray());
         r.WriteBool("a", true);
         r.WriteBool("B", false);
         r.WriteInteger("_Discovered", 1);
       }},
  };
  for (const auto& c : cases) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Case ") + c.name, true)) << c.name;
    c.write(reg);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Case Empty\\Sub", true)) << c.name;
    const auto [ours, qt] = qtWriting();
    EXPECT_EQ(ours.toStdString(), qt.toStdString()) << c.name;
  }
}

}  // namespace
