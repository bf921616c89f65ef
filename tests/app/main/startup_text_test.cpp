// The program's start-up set-up on a machine whose LANG is C: real Chinese
// glyphs in the first windows, Qt's own texts and dates in Chinese.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/shell/login_form.h"
#include "app/shell/splash_form.h"
#include "platform/core/font_substitution.h"
#include "platform/core/startup_setup.h"

namespace {

// Start-up set-up for one test; the process-wide state goes back afterwards.
class StartupTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFont_ = QApplication::font();
    QLocale::setDefault(QLocale::c());  // what LANG=C gives
    endo::SetUpApplication();
  }
  void TearDown() override {
    endo::RemoveQtTranslation();
    QLocale::setDefault(QLocale::system());
    QApplication::setFont(savedFont_);
  }
  QFont savedFont_;
};

// The names the installed families of endo::CjkFamilies() have under the
// desktop's locale: the font database names a face in the desktop's language
// when the face has such a name ("文泉驿正黑" under zh_CN for "WenQuanYi Zen
// Hei"), and QFontInfo reports that name.
QStringList InstalledCjkFaces() {
  QStringList faces;
  for (const QString& family : endo::CjkFamilies())
    if (QFontDatabase::hasFamily(family)) faces << QFontInfo(QFont(family)).family();
  return faces;
}

QImage Render(const QString& text, const QFont& font) {
  QImage image(QFontMetrics(font).horizontalAdvance(text) + 8, QFontMetrics(font).height() + 4, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(4, QFontMetrics(font).ascent() + 2, text);
  return image;
}

// Every character has a glyph in the font, and the text does not draw as the
// same number of missing-glyph boxes.
void ExpectRealGlyphs(const QString& text, const QFont& font) {
  const QFontMetrics metrics(font);
  for (const uint c : text.toUcs4())
    EXPECT_TRUE(metrics.inFontUcs4(c)) << text.toStdString() << " U+" << std::hex << c << " in "
                                       << QFontInfo(font).family().toStdString();
  EXPECT_NE(Render(text, font), Render(QString(text.size(), QChar(0xFFFF)), font)) << text.toStdString();
}

}  // namespace

TEST_F(StartupTextTest, FirstWindowsShowRealChineseGlyphs) {
  // The application font is a CJK face itself, not a Latin one with
  // fallbacks.
  EXPECT_TRUE(InstalledCjkFaces().contains(QFontInfo(QApplication::font()).family()))
      << QFontInfo(QApplication::font()).family().toStdString();
  // The splash's built-in picture draws its texts in the application font.
  for (const char* text : {"内窥镜图文工作站", "正在连接数据库……"}) ExpectRealGlyphs(QString::fromUtf8(text), QFont());

  Tlogo_form login;
  ExpectRealGlyphs(login.windowTitle(), login.font());
  EXPECT_EQ(login.windowTitle(), QStringLiteral("用户登录"));
  struct Caption {
    QWidget* widget;
    QString text;
  } captions[] = {{login.Label1, login.Label1->text()},
                  {login.Label2, login.Label2->text()},
                  {login.Button1, login.Button1->text()},
                  {login.Button2, login.Button2->text()}};
  QStringList texts;
  for (const Caption& c : captions) {
    ExpectRealGlyphs(c.text, c.widget->font());
    texts << c.text;
  }
  EXPECT_EQ(texts, (QStringList{QStringLiteral("用户名："), QStringLiteral("口令："), QStringLiteral("确定"),
                                QStringLiteral("取消")}));
}

TEST_F(StartupTextTest, WindowsFamiliesResolveToInstalledFaces) {
  // The Song family of reports and designer is a CJK face; Latin families
  // keep a Latin face first; every list ends in a CJK family.
  EXPECT_TRUE(InstalledCjkFaces().contains(QFontInfo(QFont(QStringLiteral("宋体"))).family()))
      << QFontInfo(QFont(QStringLiteral("宋体"))).family().toStdString();
  for (const char* family : {"宋体", "黑体", "Arial", "Courier New", "MS Sans Serif"}) {
    const QStringList substitutes = endo::FontSubstitutes(QString::fromUtf8(family));
    ASSERT_FALSE(substitutes.isEmpty()) << family;
    EXPECT_TRUE(endo::CjkFamilies().contains(substitutes.last())) << family;
    // Qt keeps the registered names in lower case.
    EXPECT_EQ(QFont::substitutes(QString::fromUtf8(family)).join(','), substitutes.join(',').toLower()) << family;
  }
  for (const char* latin : {"Arial", "Courier New"})
    EXPECT_FALSE(endo::CjkFamilies().contains(endo::FontSubstitutes(QString::fromUtf8(latin)).first())) << latin;
  // Both packages' families are known.
  for (const char* family : {"WenQuanYi Zen Hei", "Noto Sans CJK SC"})
    EXPECT_TRUE(endo::CjkFamilies().contains(QString::fromUtf8(family))) << family;
}

TEST_F(StartupTextTest, QtsOwnDialogsAndDatesAreChineseUnderTheCLocale) {
  EXPECT_EQ(QLocale().language(), QLocale::Chinese);
  EXPECT_EQ(QLocale().territory(), QLocale::China);

  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
  ASSERT_NE(lookIn, nullptr);
  EXPECT_EQ(lookIn->text(), QStringLiteral("查找范围："));
  QStringList buttons;
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) buttons << button->text();
  EXPECT_TRUE(buttons.contains(QStringLiteral("打开(&O)"))) << buttons.join(',').toStdString();

  QCalendarWidget calendar;
  struct Month {
    int month;
    const char* name;
  } months[] = {{1, "一月"}, {6, "六月"}, {12, "十二月"}};
  for (const Month& m : months)
    EXPECT_EQ(calendar.locale().standaloneMonthName(m.month), QString::fromUtf8(m.name)) << m.month;
}

TEST_F(StartupTextTest, MissingTranslationLeavesEnglishAndOneWarning) {
  static int warnings = 0;
  warnings = 0;
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg && text.contains(QStringLiteral("qtbase_zh_CN"))) ++warnings;
      });
  QTemporaryDir empty;
  const bool loaded = endo::InstallQtTranslation(empty.path());
  qInstallMessageHandler(previous);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
}
