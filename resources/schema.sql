-- Tables of the workstation database (data/data.mdb), in the database
-- layer's Jet dialect. make_program_folder runs these statements on a new,
-- empty database; the program itself never creates tables.
-- Statements end with a semicolon at the end of a line.

CREATE TABLE data (
  [Index] COUNTER PRIMARY KEY,
  [ID] TEXT(50),
  xm TEXT(8),
  xb TEXT(2),
  nl TEXT(2),
  Tel TEXT(15),
  Add_ TEXT(30),
  Jcrq DATETIME,
  Cfz TEXT(2),
  Zyh TEXT(10),
  Kb TEXT(8),
  Ch TEXT(6),
  Jcxm TEXT(20),
  Lczd TEXT(30),
  Jcys TEXT(8),
  Sjys TEXT(8),
  Zzys TEXT(50),
  Zzyy TEXT(255),
  Ysk CURRENCY,
  Sjk CURRENCY,
  Brzs MEMO,
  Jcjg MEMO,
  RecLst TEXT(255),
  PicLst TEXT(255),
  ExamUid TEXT(50)
);

CREATE TABLE image1 (
  RESIM_NO COUNTER PRIMARY KEY,
  PROTOKOL TEXT(50),
  TARIH DATETIME,
  PicData TEXT(100),
  CENE_NO INTEGER,
  DIS_NO INTEGER,
  IS_KALITE_SINIFI INTEGER,
  IS_CINSI INTEGER,
  IS_ACIKLAMA TEXT(100),
  ExamUid TEXT(50),
  PicUid TEXT(50)
);

-- Pictures deleted here, by identity, so that an import does not bring
-- them back.
CREATE TABLE PicRemoved (
  PicUid TEXT(50),
  ExamUid TEXT(50),
  Digest TEXT(64),
  Removed DATETIME
);

-- Examinations deleted here, likewise.
CREATE TABLE ExamRemoved (
  ExamUid TEXT(50),
  ID TEXT(50),
  xm TEXT(8),
  Removed DATETIME
);

CREATE TABLE [system] (
  SYSID COUNTER PRIMARY KEY,
  bh TEXT(2),
  meachine TEXT(50),
  hospital TEXT(50),
  produce TEXT(50),
  [bl-titil] TEXT(50),
  [rep-titil] TEXT(50),
  [pic-titil] TEXT(50),
  [count-titil] TEXT(50),
  [auto] BIT,
  weicai BIT,
  [image] BIT,
  preview BIT,
  bglr BIT,
  pyxq BIT,
  tbyl BIT,
  jzxg1 BIT,
  jzxg2 BIT,
  com TEXT(10),
  [data] TEXT(50),
  xtgn TEXT(50),
  tcfs TEXT(50),
  ver TEXT(50),
  tel TEXT(50),
  [path] TEXT(50),
  video TEXT(50),
  skin TEXT(50),
  ime TEXT(40),
  cappath TEXT(50),
  exepath TEXT(50),
  KK INTEGER
);

CREATE TABLE username (
  userID COUNTER PRIMARY KEY,
  [user] TEXT(40),
  pass TEXT(30),
  doctor TEXT(30),
  [data] BIT,
  [image] BIT,
  [mod] BIT,
  printmod BIT,
  [print] BIT,
  [system] BIT,
  other1 BIT, other2 BIT, other3 BIT, other4 BIT, other5 BIT, other6 BIT, other7 BIT,
  other8 BIT, other9 BIT, other10 BIT, other11 BIT, other12 BIT, other13 BIT, other14 BIT
);

CREATE TABLE other (
  nb TEXT(10),
  [name] TEXT(50)
);

CREATE TABLE modGroup (
  Id COUNTER PRIMARY KEY,
  [Name] TEXT(100)
);

CREATE TABLE [MOD] (
  GroupID INTEGER,
  Author TEXT(10),
  [Date] DATETIME,
  [Name] TEXT(100),
  [Text] MEMO,
  Pic LONGBINARY,
  wb TEXT(200)
);

CREATE TABLE Pic (
  image_left INTEGER,
  image_top INTEGER
);

-- Every thumbnail-strip refresh and every capture looks examinations and
-- their pictures up by these columns. The set-up adds them to databases
-- made before they existed.
CREATE INDEX IF NOT EXISTS data_ID ON data (ID);
CREATE INDEX IF NOT EXISTS image1_PROTOKOL ON image1 (PROTOKOL);
