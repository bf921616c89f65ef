// The report library's own string table (ids 45000 to 50133). Entries are
// added here as the parts of the library that show them are built.
#include <QHash>

#include "report/engine/rm_globals.h"

namespace {

const QHash<int, QString>& Table() {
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
      // Default character set (GB2312) and the Chinese font-size flag.
      {47337, QStringLiteral("134")}, {47483, QStringLiteral("1")},
  };
  return table;
}

}  // namespace

QString RMStringTableText(int Id) { return Table().value(Id); }
