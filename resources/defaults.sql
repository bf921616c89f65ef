-- Rows of a new workstation database: the one settings row, the first
-- user, who holds every right, and the word lists. The thumbnail slots of table Pic are added by
-- make_program_folder (a grid of four columns).
-- Statements end with a semicolon at the end of a line.

INSERT INTO [system] (bh, meachine, hospital, produce, [bl-titil], [rep-titil], [pic-titil], [count-titil],
  [auto], weicai, [image], preview, bglr, pyxq, tbyl, jzxg1, jzxg2,
  com, [data], xtgn, tcfs, ver, tel, [path], video, skin, ime, cappath, exepath, KK)
VALUES ('01', '', '', '', '病历', '内窥镜检查报告', '检查记录', '费用统计',
  0, 0, 0, 0, 0, 0, 0, 0, 0,
  'com1', '', '', '', '', '', '', '', 'bluegrey.skn', '', '', '', 0);

INSERT INTO username ([user], pass, doctor, [data], [image], [mod], printmod, [print], [system],
  other1, other2, other3, other4, other5, other6, other7, other8, other9, other10, other11, other12,
  other13, other14)
VALUES ('admin', '123', '系统管理员', 1, 1, 1, 1, 1, 1,
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);

-- Word lists of a new unit, one row per word; each word fits the record
-- column it is picked into (departments and doctors 8 characters,
-- examination items 20, diagnoses 30). The doctors' lists hold neutral
-- entries that the unit replaces with its own names.
INSERT INTO other (nb, [name]) VALUES ('kb', '消化内科');
INSERT INTO other (nb, [name]) VALUES ('kb', '普外科');
INSERT INTO other (nb, [name]) VALUES ('kb', '呼吸内科');
INSERT INTO other (nb, [name]) VALUES ('kb', '耳鼻喉科');
INSERT INTO other (nb, [name]) VALUES ('kb', '肝胆外科');
INSERT INTO other (nb, [name]) VALUES ('kb', '肿瘤科');
INSERT INTO other (nb, [name]) VALUES ('kb', '急诊科');
INSERT INTO other (nb, [name]) VALUES ('kb', '体检中心');
INSERT INTO other (nb, [name]) VALUES ('bw', '胃镜');
INSERT INTO other (nb, [name]) VALUES ('bw', '无痛胃镜');
INSERT INTO other (nb, [name]) VALUES ('bw', '结肠镜');
INSERT INTO other (nb, [name]) VALUES ('bw', '无痛结肠镜');
INSERT INTO other (nb, [name]) VALUES ('bw', '十二指肠镜');
INSERT INTO other (nb, [name]) VALUES ('bw', '支气管镜');
INSERT INTO other (nb, [name]) VALUES ('bw', '鼻咽喉镜');
INSERT INTO other (nb, [name]) VALUES ('bw', '活检');
INSERT INTO other (nb, [name]) VALUES ('zd', '慢性浅表性胃炎');
INSERT INTO other (nb, [name]) VALUES ('zd', '慢性萎缩性胃炎');
INSERT INTO other (nb, [name]) VALUES ('zd', '胃溃疡');
INSERT INTO other (nb, [name]) VALUES ('zd', '十二指肠球部溃疡');
INSERT INTO other (nb, [name]) VALUES ('zd', '反流性食管炎');
INSERT INTO other (nb, [name]) VALUES ('zd', '胃息肉');
INSERT INTO other (nb, [name]) VALUES ('zd', '结肠息肉');
INSERT INTO other (nb, [name]) VALUES ('zd', '溃疡性结肠炎');
INSERT INTO other (nb, [name]) VALUES ('zd', '食管静脉曲张');
INSERT INTO other (nb, [name]) VALUES ('zd', '未见明显异常');
INSERT INTO other (nb, [name]) VALUES ('sjxm', '门诊医生');
INSERT INTO other (nb, [name]) VALUES ('sjxm', '病房医生');
INSERT INTO other (nb, [name]) VALUES ('sjxm', '体检医生');
INSERT INTO other (nb, [name]) VALUES ('sjxm', '外院');
INSERT INTO other (nb, [name]) VALUES ('jcxm', '内镜医生');
INSERT INTO other (nb, [name]) VALUES ('jcxm', '值班医生');
