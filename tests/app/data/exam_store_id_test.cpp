/*
 * Tests for looking up and naming examinations and their pictures, and for reading settings, run
 * against a real database and program folder. The database tests insert rows through one open
 * connection and compare what the store's functions answer with the rows put in. The path and ini
 * tests use the same fixture because the functions they call resolve files under the current
 * program folder. Only the name-safety test needs neither folder nor database. Tests that redirect
 * the user configuration folder set it back on their last line, since it is not a member of the
 * fixture.
 */
#include <QDir>

#include "app/data/exam_store.h"
#include "app/data/examination_owner.h"
#include "platform/base/exception.h"
#include "platform/core/ini_file.h"
#include "platform/db/fields.h"
#include "tests/app/support/startup_fixture_test.h"

namespace {

class ExamStoreTest : public ProgramFolderFixture {
 protected:
  // The base set-up has to come first: the connection takes its base folder from ProgramFolder(),
  // and the connection string names its file without a path.
  void SetUp() override {
    ProgramFolderFixture::SetUp();
    connection_.SetBaseFolder(endo::ProgramFolder());
    connection_.SetConnectionString("FILE NAME=Varen.udl");
    connection_.Open();
  }
  void TearDown() override {
    // Closed before the base fixture is torn down, the reverse of SetUp, so the database is not
    // held open while its folder is given up.
    connection_.Close();
    ProgramFolderFixture::TearDown();
  }
  // Leaves the row's index to the database. The tests rely on that, since the next examination
  // number is expected to follow the index and not the ID text.
  void AddExamination(const QString& id) {
    connection_.Execute(QString("INSERT INTO data ([ID], xm) VALUES ('%1', '张三')").arg(id));
  }
  TADOConnection connection_;
};

// The IDs are plain letters on purpose: a number parsed out of existing IDs could not reach 4.
// Three rows get indexes 1 to 3, so the next number is 4.
TEST_F(ExamStoreTest, IdFollowsTheHighestIndex) {
  const QDate day(2024, 3, 7);
  EXPECT_EQ(endo::app::NextExaminationId(&connection_, day), "20240307-1");  // empty table
  AddExamination("a");
  AddExamination("b");
  AddExamination("c");
  EXPECT_EQ(endo::app::NextExaminationId(&connection_, day), "20240307-4");
  // Nothing is reserved: asking again gives the same ID.
  EXPECT_EQ(endo::app::NextExaminationId(&connection_, day), "20240307-4");
  // The highest examination deleted: its number comes back.
  connection_.Execute("delete * from data where [ID]='c'");
  // With 'c' gone the highest index is 2, so the next number is 3. The other date changes only the
  // prefix: numbering does not start again at 1 for a new day.
  EXPECT_EQ(endo::app::NextExaminationId(&connection_, QDate(2024, 12, 31)), "20241231-3");
  // A deleted middle row changes nothing.
  connection_.Execute("delete * from data where [ID]='a'");
  // Only 'b' with index 2 is left. Counting rows would give 2 here, while the highest index plus
  // one still gives 3.
  EXPECT_EQ(endo::app::NextExaminationId(&connection_, day), "20240307-3");
  EXPECT_EQ(endo::app::FormatExaminationId(QDate(2025, 1, 2), 41), "20250102-42");
}

// Two programs on one database give the same new ID, and one patient has
// several examinations: a record or picture under an ID is an examination's
// by its identity alone, whatever name it shows. A row without an identity
// is of the examination without one.
TEST_F(ExamStoreTest, WhatIsUnderAnIdIsAnExaminationsByItsIdentity) {
  connection_.Execute(
      "INSERT INTO data ([ID], xm, zyh, xb, nl, ExamUid) VALUES ('d-1', '钱九', 'Z7', '男', '40', 'u-qian')");
  // No record is stored under 'd-2', only pictures: two rows of 'u-wu', one of them without a file
  // name, and one row without an identity. The nameless row must never turn up in a list of
  // pictures.
  for (const char* row : {"('d-1', 'd-1-1.jpg', 'u-qian')", "('d-2', 'd-2-1.jpg', 'u-wu')",
                          "('d-2', 'd-2-2.jpg', NULL)", "('d-2', '', 'u-wu')"})
    connection_.Execute(
        QStringLiteral("INSERT INTO image1 (PROTOKOL, PicData, ExamUid) VALUES %1").arg(QLatin1String(row)));
  // One question per row: what is under this ID, seen from the examination with this identity? For
  // 'd-2' and 'u-wu' its own d-2-1.jpg is left out and d-2-2.jpg, which has no identity, is
  // another's. For 'd-2' and an empty identity it is the other way round.
  struct Case {
    const char* id;
    const char* examUid;
    bool record;              // its record is under the ID
    const char* other;        // the patient of another examination's record there
    QStringList others;       // pictures of another examination, no record there
    bool anotherExamination;  // anything of another examination there
  } cases[] = {
      {"d-1", "u-qian", true, nullptr, {}, false},
      // The same patient's other examination is another examination.
      {"d-1", "u-qian-2", false, "钱九", {}, true},
      {"d-2", "u-wu", false, nullptr, {"d-2-2.jpg"}, true},
      {"d-2", "u-other", false, nullptr, {"d-2-1.jpg", "d-2-2.jpg"}, true},
      {"d-2", "", false, nullptr, {"d-2-1.jpg"}, true},
      {"d-3", "u-qian", false, nullptr, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.examUid);
    EXPECT_EQ(endo::app::ExaminationRecordUnder(&connection_, c.id, c.examUid), c.record);
    const std::optional<endo::app::ExaminationPatient> other =
        endo::app::OtherExaminationUnder(&connection_, c.id, c.examUid);
    EXPECT_EQ(other.has_value(), c.other != nullptr);
    // Guarded on both sides, so a wrong presence is reported by the expectation above instead of
    // reading an empty optional.
    if (other && c.other) EXPECT_EQ(other->xm, QString::fromUtf8(c.other));
    // For 'd-1' seen from 'u-qian-2' the list is empty although d-1-1.jpg belongs to 'u-qian':
    // that examination's record is under the ID, and this list is for pictures without one.
    EXPECT_EQ(endo::app::OthersPicturesUnder(&connection_, c.id, c.examUid), c.others);
    EXPECT_EQ(endo::app::AnotherExaminationUnder(&connection_, c.id, c.examUid), c.anotherExamination);
  }
  EXPECT_EQ(endo::app::PatientWords({"钱九", "", "", ""}), QStringLiteral("患者“钱九”"));
  // A name of blanks counts as no name, and the second value, 'Z7', does not stand in for it.
  EXPECT_EQ(endo::app::PatientWords({" ", "Z7", "", ""}), QStringLiteral("另一位患者"));
}

// IDs and file names are held to the same verdicts, because an ID becomes both a folder name and
// the start of a picture's file name. Dots inside a name pass, as in 'a.b', but two in a row do
// not.
TEST(ExamIdSafetyTest, OnlySingleFolderNamesPass) {
  struct Case {
    const char* id;
    bool safe;
  } cases[] = {{"20240307-12", true},
               {"检查-1", true},
               {"", false},
               {"..", false},
               {".", false},
               {"a/b", false},
               {"a\\b", false},
               {"../x", false},
               {"a..b", false},
               {" 1", false},
               {"1 ", false},
               {"a\tb", false},
               {"c:x", false},
               {"a\nb", false},
               // The names the picture store keeps for itself, and their near misses.
               {".pending", false},
               {"lost+found", false},
               {".h.jpg", false},
               {"x.jpg.pending", false},
               {"t.jpg.~0123abcd", false},
               {".x.0123456789ab.part", false},
               {"x.pendings", true},
               {"t.jpg.~0123", true},
               {"lost+found-1", true},
               {"a.b", true}};
  for (const Case& c : cases) {
    const QString id = QString::fromUtf8(c.id);
    EXPECT_EQ(endo::app::IsSafeExaminationId(id), c.safe) << c.id;
    EXPECT_EQ(endo::app::IsSafeFileName(id), c.safe) << c.id;
    // Text made into a name never gives one of the store's own.
    if (!id.isEmpty()) EXPECT_TRUE(endo::app::IsSafeFileName(endo::app::MakeSafeFileName(id))) << c.id;
  }
  // Length is limited as well: each of these letters is allowed, but 101 of them are too many.
  EXPECT_FALSE(endo::app::IsSafeExaminationId(QString(101, 'x')));
}

TEST_F(ExamStoreTest, PicturePathsAndFolders) {
  const QString root = endo::ProgramFolder();
  EXPECT_EQ(endo::app::PictureFolder("20240307-4"), root + "Picture/20240307-4/");
  EXPECT_EQ(endo::app::PictureFileName("20240307-4", 17), "20240307-4-17.jpg");
  EXPECT_EQ(endo::app::PicturePath("20240307-4", "20240307-4-17.jpg"), root + "Picture/20240307-4/20240307-4-17.jpg");
  // An unsafe ID throws before a path is built from it. An empty one must throw too, or the result
  // would be the Picture folder itself.
  EXPECT_THROW(endo::app::PictureFolder("../data"), Exception);
  EXPECT_THROW(endo::app::MakePictureFolder(""), Exception);
  EXPECT_FALSE(QDir(root + "Picture/..").exists("data/x"));
  // PictureFolder above is checked only as text; this call must also leave the folder on disk.
  const QString made = endo::app::MakePictureFolder("20240307-4");
  EXPECT_TRUE(QDir(made).exists());
  for (const QString& folder : {endo::app::TempFolder(), endo::app::BackFolder(), endo::app::EmailFolder(),
                                endo::app::VideoFolder(), endo::app::PrintFolder(), endo::app::SkinsFolder()})
    EXPECT_TRUE(QDir(folder).exists()) << folder.toStdString();
}

TEST_F(ExamStoreTest, SettingsDefaultsAndPresets) {
  // Files absent: every reader's default.
  QFile::remove(Path("Sys.ini"));
  QFile::remove(Path("color.ini"));
  endo::SetUserConfigFolder(Path("config"));
  EXPECT_EQ(endo::app::StripRows(), 2);
  // With nothing stored, the value passed in comes back.
  EXPECT_EQ(endo::app::CaptureShape("1"), "1");
  const auto rect = endo::app::CaptureCustomRect();
  EXPECT_EQ(std::make_tuple(rect.x0, rect.x1, rect.y0, rect.y1), std::make_tuple(0, 768, 0, 576));
  const auto video = endo::app::ReadVideoSettings();
  EXPECT_EQ(std::make_tuple(video.W, video.H, video.RED, video.Drive, video.BM), std::make_tuple(720, 576, 0, 0, 0));
  const auto ok = endo::app::ReadOkDemoSettings();
  EXPECT_EQ(std::make_tuple(ok.Centerize, ok.MatchClient, ok.MakeMirror), std::make_tuple(1, 0, 0));

  // Numbers are spelled as Chinese numerals: 10 is the ten sign alone, 11 adds a one after it, 20
  // puts a two before it. Outside 1 to 30 the name is empty.
  struct Name {
    int n;
    const char* section;
  } names[] = {{1, "伪彩一"},      {9, "伪彩九"},    {10, "伪彩十"}, {11, "伪彩十一"}, {20, "伪彩二十"},
               {23, "伪彩二十三"}, {30, "伪彩三十"}, {0, ""},        {31, ""}};
  for (const Name& c : names) EXPECT_EQ(endo::app::PresetSectionName(c.n), QString::fromUtf8(c.section)) << c.n;

  // The key is written in lower case and still found, so key lookup must ignore case. The negative
  // value has to survive, and preset 22 must stay at its default of 0.
  TIniFile(endo::app::ColorIniFile()).WriteInteger("伪彩二十三", "green", -40);
  EXPECT_EQ(endo::app::ReadColorPreset(23).Green, -40);
  EXPECT_EQ(endo::app::ReadColorPreset(22).Green, 0);
  endo::SetUserConfigFolder(QString());
}

TEST_F(ExamStoreTest, EachStoredKeyReachesItsOwnSetting) {
  endo::SetUserConfigFolder(Path("config"));  // OkDemo.ini lives there
  // A different value for every key, so that a key read into another
  // setting, or not read, shows.
  struct Key {
    // Filled in when the array is built, so the configuration folder has to be set before it for
    // OkDemoIniName() to point there.
    QString file;
    const char* section;
    const char* key;
    int value;
  } keys[] = {
      {endo::app::SysIniFile(), "picture", "x0", 11},          {endo::app::SysIniFile(), "picture", "x1", 12},
      {endo::app::SysIniFile(), "picture", "y0", 13},          {endo::app::SysIniFile(), "picture", "y1", 14},
      {endo::app::ColorIniFile(), "Video", "W", 21},           {endo::app::ColorIniFile(), "Video", "H", 22},
      {endo::app::ColorIniFile(), "Video", "RED", 23},         {endo::app::ColorIniFile(), "Video", "GREEN", 24},
      {endo::app::ColorIniFile(), "Video", "Blue", 25},        {endo::app::ColorIniFile(), "Video", "Input", 26},
      {endo::app::ColorIniFile(), "Video", "Drive", 27},       {endo::app::ColorIniFile(), "Video", "Top", 28},
      {endo::app::ColorIniFile(), "Video", "Left", 29},        {endo::app::ColorIniFile(), "Video", "BM", 30},
      {endo::app::OkDemoIniName(), "Init", "Centerize", 41},   {endo::app::OkDemoIniName(), "Init", "MatchClient", 42},
      {endo::app::OkDemoIniName(), "Init", "ClientWidth", 43}, {endo::app::OkDemoIniName(), "Init", "ClientHeight", 44},
      {endo::app::OkDemoIniName(), "Init", "MakeMirror", 45},  {endo::app::ColorIniFile(), "伪彩七", "Red", -51},
      {endo::app::ColorIniFile(), "伪彩七", "Green", 52},      {endo::app::ColorIniFile(), "伪彩七", "Blue", 53},
  };
  for (const Key& k : keys)
    TIniFile(k.file).WriteInteger(QString::fromUtf8(k.section), QString::fromLatin1(k.key), k.value);

  const auto rect = endo::app::CaptureCustomRect();
  EXPECT_EQ(std::make_tuple(rect.x0, rect.x1, rect.y0, rect.y1), std::make_tuple(11, 12, 13, 14));
  const auto v = endo::app::ReadVideoSettings();
  // The tuple follows the order of the table, so swapped keys show: Left read into Top would give
  // 29 where 28 is expected.
  EXPECT_EQ(std::make_tuple(v.W, v.H, v.RED, v.GREEN, v.Blue, v.Input, v.Drive, v.Top, v.Left, v.BM),
            std::make_tuple(21, 22, 23, 24, 25, 26, 27, 28, 29, 30));
  const auto ok = endo::app::ReadOkDemoSettings();
  EXPECT_EQ(std::make_tuple(ok.Centerize, ok.MatchClient, ok.ClientWidth, ok.ClientHeight, ok.MakeMirror),
            std::make_tuple(41, 42, 43, 44, 45));
  // Section 'Video' in the same file also has a key 'Blue', holding 25; getting 53 shows the
  // preset reads its own section.
  const auto preset = endo::app::ReadColorPreset(7);
  EXPECT_EQ(std::make_tuple(preset.Red, preset.Green, preset.Blue), std::make_tuple(-51, 52, 53));
  endo::SetUserConfigFolder(QString());
}

// Needs the ini files as shipped, while the tests above delete or overwrite them, so each test has
// to start from a fresh set.
TEST_F(ExamStoreTest, ShippedIniFilesMatchTheDefaults) {
  const auto video = endo::app::ReadVideoSettings();
  EXPECT_EQ(std::make_tuple(video.W, video.H), std::make_tuple(720, 576));
  EXPECT_EQ(endo::app::StripRows(), 2);
  QStringList sections;
  TIniFile(endo::app::ColorIniFile()).ReadSections(sections);
  EXPECT_TRUE(sections.contains("伪彩三十"));
  // An exact count, so adding or dropping a section in the shipped file means changing this
  // number.
  EXPECT_EQ(sections.size(), 31);
}

}  // namespace
