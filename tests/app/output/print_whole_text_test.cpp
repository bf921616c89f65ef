// Every word of the examination on paper: each shipped report template,
// printed to PDF for an examination whose every field is at its stored
// maximum length, with eight pictures and long findings, shows each field
// whole inside its own place, under no other object, the findings going on
// onto a further page that repeats the examination's ID and name; a short
// findings text still prints on one page with the pictures where they were.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <map>
#include <vector>

#include "app/output/print_form.h"
#include "report/model/rm_page.h"
#include "report/model/rm_prepared_pages.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"
#include "report/print/rm_printer.h"
#include "tests/app/output/print_holder_fixture_test.h"
#include "tests/support/test_support.h"

namespace {

// The first n characters of the text repeated as often as needed.
QString Filled(const QString& text, int n) {
  QString result;
  while (result.size() < n) result += text;
  return result.left(n);
}

// Findings of 2,000 characters in 21 lines; every line begins with its
// number, so a lost line shows.
QString LongFindings() {
  const QString sentences = QStringLiteral(
      "胃窦黏膜充血水肿，散在点状糜烂，幽门圆，开闭好。胃体黏膜光滑，未见溃疡及新生物。十二指肠球部及降部未见异常。"
      "食管黏膜光滑，血管纹理清晰，齿状线清楚。贲门开闭自如，胃底黏液湖清亮。");
  QStringList lines;
  int used = 0;
  for (int i = 1; i <= 21; ++i) {
    const QString head = QStringLiteral("第%1段：").arg(i);
    const int length = i < 21 ? 95 : 2000 - 20 - used;  // 20 line breaks
    lines << head + Filled(sentences.mid(i % 40), length - int(head.size()));
    used += length;
  }
  return lines.join(QLatin1Char('\n'));
}

// A word of the PDF's text layer and its box in page pixels (96 dpi).
struct Word {
  QRectF box;
  QString text;
};

// The words of each page of a PDF (pdftotext -bbox); empty with a complaint
// when poppler cannot read it.
std::vector<std::vector<Word>> PdfWords(const QString& pdf, QString* complaint) {
  std::vector<std::vector<Word>> pages;
  const QString html = pdf + QStringLiteral(".html");
  const endo::test::ChildEnd end = endo::test::RunProgram({"pdftotext", "-bbox", pdf, html}, 120000);
  QFile file(html);
  if (end.exitCode != 0 || !file.open(QIODevice::ReadOnly)) {
    *complaint = QStringLiteral("pdftotext: ") + end.output;
    return pages;
  }
  const QString text = QString::fromUtf8(file.readAll());
  static const QRegularExpression tag(QStringLiteral(
      R"re(<page width="([\d.]+)"|<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
  const double scale = 96.0 / 72.0;  // points to pixels
  for (auto it = tag.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (!m.captured(1).isEmpty()) {
      pages.emplace_back();
      continue;
    }
    if (pages.empty()) continue;
    QString word = m.captured(6);
    word.replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
    const QRectF box(QPointF(m.captured(2).toDouble() * scale, m.captured(3).toDouble() * scale),
                     QPointF(m.captured(4).toDouble() * scale, m.captured(5).toDouble() * scale));
    pages.back().push_back({box, word});
  }
  return pages;
}

// A printed object of a prepared page: its name and place in page pixels.
struct Placed {
  QString name;
  QRect box;
  bool picture = false;
  QString text;  // a memo's lines, without line breaks
};

std::vector<std::vector<Placed>> PreparedObjects(TRMEMFPages* pages) {
  std::vector<std::vector<Placed>> result;
  for (int p = 0; pages && p < pages->GetCount(); ++p) {
    pages->BuildPage(p);
    TRMPage* page = pages->GetPage(p)->Page.get();
    result.emplace_back();
    for (int i = 0; i < page->ObjectCount(); ++i) {
      const TRMView* view = page->Object(i);
      result.back().push_back({view->Name, QRect(view->Left, view->Top, view->Width, view->Height),
                               dynamic_cast<const TRMPictureView*>(view) != nullptr,
                               view->Memo.join(QString()).remove(QChar(1))});
    }
    pages->GetPage(p)->Page.reset();
  }
  return result;
}

// The words whose middle lies in the box, line by line, left to right,
// without blanks.
QString TextIn(const std::vector<Word>& words, const QRectF& box) {
  std::vector<const Word*> inside;
  for (const Word& w : words)
    if (box.contains(w.box.center())) inside.push_back(&w);
  std::sort(inside.begin(), inside.end(), [](const Word* a, const Word* b) {
    const double dy = a->box.center().y() - b->box.center().y();
    if (std::abs(dy) > std::min(a->box.height(), b->box.height()) / 2) return dy < 0;
    return a->box.left() < b->box.left();
  });
  QString text;
  for (const Word* w : inside) text += w->text;
  return text;
}

QString WithoutBlanks(QString text) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  return text.remove(blanks);
}

class PrintWholeTextTest : public PrintHolderFixture {
 protected:
  // Eight pictures placed on a diagram, printed once so that the exchange
  // files are there.
  void PrintEightPictures() {
    QStringList files;
    for (int i = 0; i < 8; ++i) {
      files << dir_.path() + QStringLiteral("/p%1.jpg").arg(i);
      WritePicture(files.back(), QColor::fromHsv(i * 40, 200, 160), "JPG", {320, 240});
    }
    ASSERT_TRUE(form_->ImportPictureFiles(files).isEmpty());
    PrintMarkedPictures(8, {200, 200}, 10, 10);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(messages_.Texts().isEmpty()) << messages_.Texts().join('\n').toStdString();
  }

  // Gives the examination and the settings row these values (the ID too)
  // and points the report's query at it.
  void SetExamination(const std::map<QString, QString>& exam, const std::map<QString, QString>& system) {
    auto assign = [this](const QString& table, const std::map<QString, QString>& values, const QString& where) {
      if (values.empty()) return;
      QStringList sets;
      for (const auto& [column, value] : values) {
        sets << QStringLiteral("[%1]='%2'").arg(column, value);
      }
      Connection()->Execute(QStringLiteral("update [%1] set %2%3").arg(table, sets.join(','), where));
    };
    assign(QStringLiteral("data"), exam, QStringLiteral(" where ID='%1'").arg(id_));
    assign(QStringLiteral("system"), system, QString());
    const QString id = exam.count(QStringLiteral("ID")) ? exam.at(QStringLiteral("ID")) : id_;
    holder_->ADOQuery1->Close();
    holder_->ADOQuery1->Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
    holder_->ADOQuery1->Open();
    id_ = id;
  }

  // Prepares the shipped template and prints it to a PDF.
  QString PrintTemplate(const QString& name) {
    EXPECT_TRUE(holder_->RMReport1->LoadFromFile(folder_ + QStringLiteral("Print/") + name));
    EXPECT_TRUE(holder_->RMReport1->PrepareReport());
    const QString pdf = dir_.path() + QLatin1Char('/') + name + QStringLiteral(".pdf");
    RMGetPrinter()->FileName = pdf;
    holder_->RMReport1->PrintPreparedReport(QString(), 1, 0, true);
    RMGetPrinter()->FileName.clear();
    if (qEnvironmentVariableIsSet("ENDO_PRINT_SHOTS"))
      QFile::copy(pdf, qEnvironmentVariable("ENDO_PRINT_SHOTS") + QLatin1Char('/') + name + QStringLiteral(".pdf"));
    return pdf;
  }

  static QStringList Templates() {
    QStringList names;
    for (const char* prefix : {"A4-", "TA4-"})
      for (int n = 0; n <= 8; ++n) names << QString::fromLatin1(prefix) + QString::number(n) + QStringLiteral(".rmf");
    return names;
  }
};

}  // namespace

// Every field at its stored maximum length and findings of 2,000 characters
// in 21 lines, printed by each shipped template: each field's text is read
// from the PDF whole, inside its own place and no other; no two printed
// objects lie over each other or beyond the page; every page after the first
// begins with the ID and the name; the pictures stand where a short findings
// text leaves them, and that one prints on a single page.
TEST_F(PrintWholeTextTest, EveryTemplatePrintsEveryFieldWhole) {
  if (QStandardPaths::findExecutable("pdftotext").isEmpty()) GTEST_SKIP() << "poppler-utils are not installed";
  PrintEightPictures();
  ASSERT_FALSE(HasFailure());
  // Lengths as the database keeps them (resources/schema.sql).
  const std::map<QString, QString> exam = {
      {"ID", QStringLiteral("20261216-") + Filled(QStringLiteral("0123456789"), 41)},
      {"xm", Filled(QStringLiteral("欧阳慕容司马上官"), 8)},
      {"xb", QStringLiteral("女性")},
      {"nl", QStringLiteral("99")},
      {"Zyh", Filled(QStringLiteral("住院甲乙丙丁戊己庚辛"), 10)},
      {"Kb", Filled(QStringLiteral("消化内科内镜中心"), 8)},
      {"Ch", Filled(QStringLiteral("东区加床十二"), 6)},
      {"Jcxm", Filled(QStringLiteral("电子胃镜结肠镜超声内镜及活检病理检查染色"), 20)},
      {"Lczd", QStringLiteral("慢性浅表性胃炎伴糜烂十二指肠球炎幽门螺杆菌感染待查胃窦为主型")},
      {"Jcys", Filled(QStringLiteral("诸葛司马欧阳端木"), 8)},
      {"Sjys", Filled(QStringLiteral("上官皇甫令狐慕容"), 8)},
      {"Jcjg", LongFindings()},
  };
  const std::map<QString, QString> system = {
      {"hospital", Filled(QStringLiteral("华南理工大学附属第三临床医学院暨市第一人民医院消化内镜诊疗中心东院区"), 50)},
      {"rep-titil", Filled(QStringLiteral("电子胃十二指肠镜及结肠镜检查诊断报告单门诊与住院患者通用版"), 50)},
  };
  ASSERT_EQ(exam.at("Lczd").size(), 30);
  ASSERT_EQ(exam.at("Jcjg").size(), 2000);
  ASSERT_EQ(exam.at("Jcjg").count(QLatin1Char('\n')), 20);
  SetExamination(exam, system);
  // What each field shows: its label and the whole value.
  const std::map<QString, QString> expected = {
      {"Hospital", system.at("hospital")},
      {"ReportTitle", system.at("rep-titil")},
      {"MemoID", QStringLiteral("检查号：") + exam.at("ID")},
      {"MemoXm", QStringLiteral("姓名：") + exam.at("xm")},
      {"MemoXb", QStringLiteral("性别：") + exam.at("xb")},
      {"MemoNl", QStringLiteral("年龄：") + exam.at("nl")},
      {"MemoKb", QStringLiteral("科别：") + exam.at("Kb")},
      {"MemoCh", QStringLiteral("床号：") + exam.at("Ch")},
      {"MemoZyh", QStringLiteral("住院号：") + exam.at("Zyh")},
      {"MemoJcxm", QStringLiteral("检查项目：") + exam.at("Jcxm")},
      {"MemoLczd", QStringLiteral("临床诊断：") + exam.at("Lczd")},
      {"MemoJcjg", WithoutBlanks(QStringLiteral("检查结果：") + exam.at("Jcjg"))},
      {"MemoJcys", QStringLiteral("检查医师：") + exam.at("Jcys")},
      {"MemoSjys", QStringLiteral("送检医师：") + exam.at("Sjys")},
  };
  const QString header = QStringLiteral("检查号：") + exam.at("ID") + QStringLiteral("姓名：") + exam.at("xm");

  std::map<QString, std::vector<std::vector<Placed>>> printed;
  for (const QString& name : Templates()) {
    SCOPED_TRACE(name.toStdString());
    const QString pdf = PrintTemplate(name);
    QString complaint;
    const std::vector<std::vector<Word>> words = PdfWords(pdf, &complaint);
    ASSERT_FALSE(words.empty()) << complaint.toStdString();
    const std::vector<std::vector<Placed>> objects = PreparedObjects(holder_->RMReport1->EMFPages());
    ASSERT_EQ(words.size(), objects.size());
    EXPECT_GE(objects.size(), 2u);
    printed[name] = objects;
    std::map<QString, QString> shown;
    for (size_t p = 0; p < objects.size(); ++p) {
      SCOPED_TRACE(p + 1);
      const std::vector<Placed>& on = objects[p];
      for (size_t i = 0; i < on.size(); ++i) {
        // On the paper, and over no other object.
        EXPECT_TRUE(QRect(0, 0, 794, 1123).contains(on[i].box)) << on[i].name.toStdString();
        for (size_t k = i + 1; k < on.size(); ++k)
          EXPECT_FALSE(on[i].box.intersects(on[k].box)) << on[i].name.toStdString() << " " << on[k].name.toStdString();
        if (!on[i].picture) shown[on[i].name] += TextIn(words[p], on[i].box);
      }
      // Each word of the page lies in one object's place.
      for (const Word& w : words[p]) {
        const int places = int(std::count_if(on.begin(), on.end(), [&](const Placed& o) {
          return QRectF(o.box).contains(w.box.center()) && w.box.bottom() <= o.box.bottom() + w.box.height() / 4;
        }));
        EXPECT_EQ(places, 1) << w.text.toStdString() << " at " << w.box.left() << "," << w.box.top();
      }
      if (p > 0) {
        QString top;
        for (const Placed& o : on)
          if (o.name.startsWith(QLatin1String("MemoHead"))) top += TextIn(words[p], o.box);
        EXPECT_EQ(top.toStdString(), header.toStdString());
      }
    }
    for (const auto& [field, text] : expected)
      EXPECT_EQ(shown[field].toStdString(), text.toStdString()) << field.toStdString();
    EXPECT_TRUE(shown[QStringLiteral("MemoJcrq")].startsWith(QStringLiteral("检查日期：")));
  }
}

// With the values of an everyday examination a short findings text prints
// on one page, the doctors' names included; findings of 2,000 characters go
// on onto a second page and leave the pictures where they were; findings of
// 6,000 characters fill two more pages, each headed by the ID and name, and
// print whole.
TEST_F(PrintWholeTextTest, ShortFindingsKeepOnePageAndLongOnesLeaveThePicturesInPlace) {
  PrintEightPictures();
  ASSERT_FALSE(HasFailure());
  SetExamination({{"xm", QStringLiteral("李小明")},
                  {"xb", QStringLiteral("男")},
                  {"nl", QStringLiteral("45")},
                  {"Kb", QStringLiteral("消化内科")},
                  {"Ch", QStringLiteral("12")},
                  {"Zyh", QStringLiteral("Z100234")},
                  {"Jcxm", QStringLiteral("电子胃镜")},
                  {"Lczd", QStringLiteral("慢性浅表性胃炎")},
                  {"Jcys", QStringLiteral("admin")},
                  {"Sjys", QStringLiteral("王医师")},
                  {"Jcjg", QStringLiteral("胃窦黏膜充血水肿，散在点状糜烂。十二指肠球部未见异常。")}},
                 {{"hospital", QStringLiteral("市第一人民医院")}, {"rep-titil", QStringLiteral("电子胃镜检查报告")}});
  auto prepared = [this](const QString& name) {
    EXPECT_TRUE(holder_->RMReport1->LoadFromFile(folder_ + QStringLiteral("Print/") + name));
    EXPECT_TRUE(holder_->RMReport1->PrepareReport());
    return PreparedObjects(holder_->RMReport1->EMFPages());
  };
  auto pictures = [](const std::vector<Placed>& objects) {
    std::vector<QRect> boxes;
    for (const Placed& o : objects)
      if (o.picture) boxes.push_back(o.box);
    return boxes;
  };
  std::map<QString, std::vector<QRect>> shortOnes;
  for (const QString& name : Templates()) {
    SCOPED_TRACE(name.toStdString());
    const std::vector<std::vector<Placed>> objects = prepared(name);
    ASSERT_EQ(objects.size(), 1u);
    const auto& on = objects[0];
    EXPECT_TRUE(std::any_of(on.begin(), on.end(), [](const Placed& o) { return o.name == "MemoSjys"; }));
    shortOnes[name] = pictures(on);
    EXPECT_EQ(int(shortOnes[name].size()), name.mid(name.indexOf('-') + 1, 1).toInt() + (name.startsWith('T') ? 1 : 0));
  }
  SetExamination({{"Jcjg", LongFindings()}}, {});
  for (const QString& name : Templates()) {
    SCOPED_TRACE(name.toStdString());
    const std::vector<std::vector<Placed>> objects = prepared(name);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(pictures(objects[0]), shortOnes[name]);
    EXPECT_TRUE(pictures(objects[1]).empty());
  }
  const QString longer = LongFindings() + QLatin1Char('\n') + LongFindings() + QLatin1Char('\n') + LongFindings();
  SetExamination({{"Jcjg", longer}}, {});
  for (const QString& name : Templates()) {
    SCOPED_TRACE(name.toStdString());
    const std::vector<std::vector<Placed>> objects = prepared(name);
    ASSERT_EQ(objects.size(), 4u);
    QString findings;
    for (size_t p = 0; p < objects.size(); ++p) {
      QString head;
      for (const Placed& o : objects[p]) {
        if (o.name == "MemoJcjg") findings += o.text;
        if (o.name.startsWith(QLatin1String("MemoHead"))) head += o.text;
      }
      EXPECT_EQ(head, p == 0 ? QString() : QStringLiteral("检查号：%1姓名：李小明").arg(id_)) << p;
    }
    EXPECT_EQ(findings, QStringLiteral("检查结果：") + QString(longer).remove(QLatin1Char('\n')));
  }
}
