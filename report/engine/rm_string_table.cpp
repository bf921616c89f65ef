// The report library's own string table (ids 45000 to 50133). Entries are
// added here as the parts of the library that show them are built.
#include <QHash>

#include "report/engine/rm_globals.h"

namespace {

// The table sits in a function so that it is built on the first call and not at program start,
// which lets initialisers in other source files look texts up whatever order they run in. Threads
// that make the first call together wait until one of them has built it. After that the code here
// only reads it. Ids are keys and not offsets, so a gap such as 47173 needs no filler and the
// groups may stand in any order.
const QHash<int, QString>& Table() {
  // Some runs of ids carry meaning by their order: band type t is at 47077 + t, which puts type 22
  // at 47099, and paper row r is at 47008 + r, which puts row 8 at 47016 (A4) and row 66 at 47074.
  // Renumbering inside such a run breaks that sum. Boolean formats give the false text first, then
  // a semicolon and the true text. In date formats the parts in single quotes stand for
  // themselves; minutes are nn, because mm is the month. Of two entries with the same id the later
  // would win, as pairs are inserted in order.
  static const QHash<int, QString> table = {
      // Band type names, band types 0..22.
      {47077, QStringLiteral("标题")}, {47078, QStringLiteral("总结")}, {47079, QStringLiteral("页标头")},
      {47080, QStringLiteral("页注脚")}, {47081, QStringLiteral("主项标头")}, {47082, QStringLiteral("主项数据")},
      {47083, QStringLiteral("主项注脚")}, {47084, QStringLiteral("细项标头")}, {47085, QStringLiteral("细项数据")},
      {47086, QStringLiteral("细项注脚")}, {47087, QStringLiteral("子细项标头")},
      {47088, QStringLiteral("子细项数据")}, {47089, QStringLiteral("子细项注脚")}, {47090, QStringLiteral("浮动")},
      {47091, QStringLiteral("栏目标头")}, {47092, QStringLiteral("栏目注脚")}, {47093, QStringLiteral("分组标头")},
      {47094, QStringLiteral("分组注脚")}, {47095, QStringLiteral("交叉表标头")},
      {47096, QStringLiteral("交叉表数据")}, {47097, QStringLiteral("交叉表注脚")}, {47098, QStringLiteral("子栏")},
      {47099, QStringLiteral("无")},
      // Boolean display formats.
      {47169, QStringLiteral("0;1")}, {47170, QStringLiteral("否;是")}, {47171, QStringLiteral("_;x")},
      {47172, QStringLiteral("假;真")},
      // Date display formats.
      {47174, QStringLiteral("yy.mm.dd")}, {47175, QStringLiteral("yyyy.mm.dd")},
      {47176, QStringLiteral("yyyy'年'mm'月'dd'日'")}, {47177, QStringLiteral("yyyy MM dd")},
      {47178, QStringLiteral("yyyy/mm/dd")}, {47179, QStringLiteral("dddd yyyy MM dd")},
      {47180, QStringLiteral("dddd yyyy'年'M'月'd'日'")},
      // Time display formats.
      {47181, QStringLiteral("hh:nn:ss")}, {47182, QStringLiteral("h:nn:ss")}, {47183, QStringLiteral("hh:nn")},
      {47184, QStringLiteral("h:nn")},
      // Progress, preview and printing.
      {47203, QStringLiteral("正在准备报表")}, {47204, QStringLiteral("进行第一次处理:")},
      {47205, QStringLiteral("正在处理页:")}, {47206, QStringLiteral("错误")}, {47207, QStringLiteral("预览")},
      {47208, QStringLiteral("正在打印页:")}, {47209, QStringLiteral("Untitled")},
      {47210, QStringLiteral("所选打印机错误")},
      // Template loading, confirmation and the expression language.
      {47006, QStringLiteral("确认")}, {47306, QStringLiteral("保存变动")},
      {47345, QStringLiteral("不支持的rmf格式")}, {47439, QStringLiteral("符号没定义")},
      // Function categories.
      {47348, QStringLiteral("所有函数")}, {47350, QStringLiteral("日期/时间")}, {47351, QStringLiteral("字符串")},
      {47352, QStringLiteral("其它")}, {47353, QStringLiteral("数学")}, {47354, QStringLiteral("逻辑")},
      {47355, QStringLiteral("解释器")}, {47358, QStringLiteral("统计")},
      // Printer names and the built-in paper table (rows 0..66).
      {47007, QStringLiteral("默认打印机")},
      {47008, QStringLiteral("Letter, 8 1/2 x 11\"")},
      {47009, QStringLiteral("Letter small, 8 1/2 x 11\"")},
      {47010, QStringLiteral("Tabloid, 11 x 17\"")},
      {47011, QStringLiteral("Ledger, 17 x 11\"")},
      {47012, QStringLiteral("Legal, 8 1/2 x 14\"")},
      {47013, QStringLiteral("Statement, 5 1/2 x 8 1/2\"")},
      {47014, QStringLiteral("Executive, 7 1/4 x 10 1/2\"")},
      {47015, QStringLiteral("A3 297 x 420 mm")},
      {47016, QStringLiteral("A4 210 x 297 mm")},
      {47017, QStringLiteral("A4 small sheet, 210 x 297 mm")},
      {47018, QStringLiteral("A5 148 x 210 mm")},
      {47019, QStringLiteral("B4 250 x 354 mm")},
      {47020, QStringLiteral("B5 182 x 257 mm")},
      {47021, QStringLiteral("Folio, 8 1/2 x 13\"")},
      {47022, QStringLiteral("Quarto Sheet, 215 x 275 mm")},
      {47023, QStringLiteral("10 x 14\"")},
      {47024, QStringLiteral("11 x 17\"")},
      {47025, QStringLiteral("Note, 8 1/2 x 11\"")},
      {47026, QStringLiteral("9 Envelope, 3 7/8 x 8 7/8\"")},
      {47027, QStringLiteral("#10 Envelope, 4 1/8  x 9 1/2\"")},
      {47028, QStringLiteral("#11 Envelope, 4 1/2 x 10 3/8\"")},
      {47029, QStringLiteral("#12 Envelope, 4 3/4 x 11\"")},
      {47030, QStringLiteral("#14 Envelope, 5 x 11 1/2\"")},
      {47031, QStringLiteral("C Sheet, 17 x 22\"")},
      {47032, QStringLiteral("D Sheet, 22 x 34\"")},
      {47033, QStringLiteral("E Sheet, 34 x 44\"")},
      {47034, QStringLiteral("DL Envelope, 110 x 220 mm")},
      {47035, QStringLiteral("C5 Envelope, 162 x 229 mm")},
      {47036, QStringLiteral("C3 Envelope,  324 x 458 mm")},
      {47037, QStringLiteral("C4 Envelope,  229 x 324 mm")},
      {47038, QStringLiteral("C6 Envelope,  114 x 162 mm")},
      {47039, QStringLiteral("C65 Envelope, 114 x 229 mm")},
      {47040, QStringLiteral("B4 Envelope,  250 x 353 mm")},
      {47041, QStringLiteral("B5 Envelope,  176 x 250 mm")},
      {47042, QStringLiteral("B6 Envelope,  176 x 125 mm")},
      {47043, QStringLiteral("Italy Envelope, 110 x 230 mm")},
      {47044, QStringLiteral("Monarch Envelope, 3 7/8 x 7 1/2\"")},
      {47045, QStringLiteral("6 3/4 Envelope, 3 5/8 x 6 1/2\"")},
      {47046, QStringLiteral("US Std Fanfold, 14 7/8 x 11\"")},
      {47047, QStringLiteral("German Std Fanfold, 8 1/2 x 12\"")},
      {47048, QStringLiteral("German Legal Fanfold, 8 1/2 x 13\"")},
      {47049, QStringLiteral("B4 (ISO) 250 x 353 mm")},
      {47050, QStringLiteral("Japanese Postcard 100 x 148 mm")},
      {47051, QStringLiteral("9 x 11\"")},
      {47052, QStringLiteral("10 x 11\"")},
      {47053, QStringLiteral("15 x 11\"")},
      {47054, QStringLiteral("Envelope Invite 220 x 220 mm")},
      {47055, QStringLiteral("Letter Extra 9/275 x 12\"")},
      {47056, QStringLiteral("Legal Extra 9/275 x 15\"")},
      {47057, QStringLiteral("Tabloid Extra 11.69 x 18\"")},
      {47058, QStringLiteral("A4 Extra 9.27 x 12.69\"")},
      {47059, QStringLiteral("Letter Transverse 8/275 x 11\"")},
      {47060, QStringLiteral("A4 Transverse 210 x 297 mm")},
      {47061, QStringLiteral("Letter Extra Transverse 9/275 x 12\"")},
      {47062, QStringLiteral("SuperASuperAA4 227 x 356 mm")},
      {47063, QStringLiteral("SuperBSuperBA3 305 x 487 mm")},
      {47064, QStringLiteral("Letter Plus 8.5 x 12.69\"")},
      {47065, QStringLiteral("A4 Plus 210 x 330 mm")},
      {47066, QStringLiteral("A5 Transverse 148 x 210 mm")},
      {47067, QStringLiteral("B5 (JIS) Transverse 182 x 257 mm")},
      {47068, QStringLiteral("A3 Extra 322 x 445 mm")},
      {47069, QStringLiteral("A5 Extra 174 x 235 mm")},
      {47070, QStringLiteral("B5 (ISO) Extra 201 x 276 mm")},
      {47071, QStringLiteral("A2 420 x 594 mm")},
      {47072, QStringLiteral("A3 Transverse 297 x 420 mm")},
      {47073, QStringLiteral("A3 Extra Transverse 322 x 445 mm")},
      {47074, QStringLiteral("自定义")},
      // Object popup menu and evaluation errors.
      {47190, QStringLiteral("伸展")}, {47200, QStringLiteral("计算时发生错误")}, {47201, QStringLiteral("报表:")}, {47202, QStringLiteral("对象:")},
      // User-defined size, the program's own papers and the virtual printer.
      {47482, QStringLiteral("自定义大小")}, {47490, QStringLiteral("16开(18.4 x 26 厘米)")}, {47491, QStringLiteral("32开(13 x 18.4 厘米)")},
      {47492, QStringLiteral("大32开(14 x 20.3 厘米)")}, {47493, QStringLiteral("宽行连续纸")}, {47494, QStringLiteral("窄行连续纸")},
      {47495, QStringLiteral("虚拟打印机")},
      // Default character set (GB2312) and the Chinese font-size flag.
      {47337, QStringLiteral("134")}, {47483, QStringLiteral("1")},
  };
  // Hands out the one table by reference, so a lookup copies no entries. The reference is good
  // until the static is destroyed at program end; a lookup from the destructor of a static built
  // before this table would come too late. The texts are compiled in as UTF-16, so the compiler
  // must read this source in its real encoding for the Chinese texts to come out right.
  return table;
}

}  // namespace

// An unknown id gives a null QString and no error, so a mistyped id shows up as blank text. For
// instance 47206 gives the error caption, while 47173, which is not listed, gives a null string.
// The lookup adds no entry for a missing id. Numbers come back as text too: 47337 gives "134",
// which has to be converted before it can serve as a number. The result shares its characters with
// the table; changing it detaches the caller's copy and leaves the table's text as it was.
QString RMStringTableText(int Id) { return Table().value(Id); }
