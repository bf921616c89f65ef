-- Rows of a new workstation database: the one settings row and the first
-- user, who holds every right. The thumbnail slots of table Pic are added by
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
