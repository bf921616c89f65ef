// Every window's labels and grid column titles stay legible in the shipped
// skin and in a dark one: a label on a surface that takes the skin's face
// colour, and a grid title on the face the skin gives the grid's fixed
// cells, take the skin's text colour with it. Measured on what is drawn:
// the strongest ink of each label or title drawn on the face colour
// against it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>

#include "grid/core/columns.h"
#include "grid/core/db_grid.h"
#include "platform/core/application.h"
#include "platform/core/color.h"
#include "skin/form_skin.h"
#include "skin/skin_archive_writer.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"
#include "tests/app/support/main_form_fixture_test.h"
#include "tests/support/label_contrast.h"
#include "tests/support/test_support.h"

namespace {

// The shipped skin with a dark face and light text, as a user's own skin
// may have them.
std::vector<uint8_t> DarkSkin() {
  const QDir dir(QStringLiteral(ENDO_SOURCE_DIR "/resources/skins/bluegrey"));
  std::vector<SkinArchiveEntry> entries;
  for (const QString& name : dir.entryList(QDir::Files)) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = file.readAll();
    if (name.endsWith(QLatin1String(".ini"))) {
      bytes.replace("ButtonFace=226,231,236", "ButtonFace=45,50,58");
      bytes.replace("ButtonText=20,30,40", "ButtonText=235,235,235");
    }
    entries.push_back({name.toStdString(), std::vector<uint8_t>(bytes.begin(), bytes.end())});
  }
  return BuildSkinArchive(entries);
}

// The least ink contrast of the column titles of the window's shown grids
// drawn on `ground`, measured on a picture of each grid; the title that has
// it in `worst`, the number of titles measured in `measured`. 0 with none.
double LeastGridTitleContrast(QWidget* window, const QColor& ground, QString* worst, int* measured) {
  double least = 0;
  int here = 0;
  for (TCustomDBGridEh* grid : window->findChildren<TCustomDBGridEh*>()) {
    if (grid->window() != window || !grid->isVisibleTo(window) || !(grid->Options() & dgTitles)) continue;
    const QImage shot = grid->viewport()->grab().toImage();
    for (int i = 0; i < grid->Columns().Count(); ++i) {
      const QString caption = grid->Columns().Items(i)->Title().Caption();
      const QRect cell = grid->CellRect(grid->ColumnToGridIndex(i), 0);
      if (caption.trimmed().isEmpty() || cell.width() < 12) continue;
      // Inside the cell's 3D frame.
      const endo::test::Ink ink = endo::test::InkOf(shot, cell.adjusted(3, 3, -3, -3));
      if ((ink.ground & 0xFFFFFF) != (ground.rgb() & 0xFFFFFF)) continue;
      if (here == 0 || ink.contrast < least) {
        least = ink.contrast;
        if (worst) *worst = QStringLiteral("%1 (%2): %3").arg(caption, grid->objectName()).arg(ink.contrast, 0, 'f', 2);
      }
      ++here;
    }
  }
  *measured += here;
  return least;
}

class SkinLabels : public MainFormFixture {};

TEST_F(SkinLabels, EveryWindowsLabelsAndGridTitlesAreLegibleInTheShippedSkinAndInADarkOne) {
  const std::vector<uint8_t> archive = DarkSkin();
  ASSERT_FALSE(archive.empty());
  const QString dark = folder_ + QStringLiteral("skins/dark.skn");
  QFile file(dark);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(archive.data()), static_cast<qint64>(archive.size()));
  file.close();

  // Every window the program makes by name, shown at once.
  const char* const names[] = {"Form1",       "logo_form",  "Sys",      "Form10",      "Wait_form",   "info_form",
                               "system_form", "edit_form",  "big_form", "show_form",   "option_form", "videocs_form",
                               "Cap",         "print_form", "fn_form",  "mod_form",    "data",        "ask_form",
                               "form13",      "mainfrm",    "Wcap",     "option2_form"};
  std::vector<std::pair<const char*, QWidget*>> windows;
  // A window of a colour of its own (the main window's) keeps it.
  QHash<QWidget*, QColor> own;
  for (const char* name : names) {
    QWidget* window = QString::fromLatin1(name) == QLatin1String("Form1")
                          ? form_.get()
                          : endo::Application()->CreateForm(QString::fromLatin1(name));
    ASSERT_NE(window, nullptr) << name;
    window->show();
    windows.emplace_back(name, window);
    own.insert(window, window->palette().color(QPalette::Window));
  }
  auto* skin = new TSkinData(form_.get());
  skin->Loaded();
  // The shipped skin first; the dark one then replaces it on the windows
  // already skinned.
  for (const QString& path : {QStringLiteral(ENDO_SOURCE_DIR "/resources/skins/bluegrey.skn"), dark}) {
    SCOPED_TRACE(path.toStdString());
    skin->SetSkinFile(path);
    skin->SetActive(true);
    const QColor face = endo::ColorToQColor(ColorToRGB(skin->Colours().ButtonFace));
    int measured = 0;
    int titles = 0;
    for (const auto& [name, window] : windows) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(endo::test::WaitFor(
          [&, window = window] {
            const TWinSkinForm* f = SkinManager ? SkinManager->FindFormSkin(window) : nullptr;
            return f && f->SkinStateValue() == TWinSkinForm::ssSkinned &&
                   (window->palette().color(QPalette::Window) == face ||
                    window->palette().color(QPalette::Window) == own.value(window));
          },
          30000));
      QString worst;
      const double least = endo::test::LeastLabelContrast(window, face, &worst);
      if (least > 0) ++measured;
      EXPECT_TRUE(least == 0 || least >= 4.5) << worst.toStdString();
      // A caption on a panel of a colour of its own keeps a text colour
      // that reads on it ("全部数据显示" on the hint colour).
      for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->parentWidget() || label->parentWidget()->objectName() != QLatin1String("PanelCaption") ||
            label->text() != QStringLiteral("全部数据显示"))
          continue;
        const QImage shot = window->grab().toImage();
        const endo::test::Ink ink = endo::test::InkOf(shot, QRect(label->mapTo(window, QPoint(0, 0)), label->size()));
        EXPECT_GE(ink.contrast, 4.5) << label->text().toStdString();
      }
      const int before = titles;
      const double title = LeastGridTitleContrast(window, face, &worst, &titles);
      EXPECT_TRUE(titles == before || title >= 4.5) << worst.toStdString();
    }
    EXPECT_GT(measured, 10);  // most windows have labels to measure
    // The grids of "病人信息查询", "全部数据显示" and "诊断模板" at least.
    EXPECT_GT(titles, 10);
  }
  EXPECT_EQ(skin->Colours().ButtonFace, RGBColor(45, 50, 58));
}

}  // namespace
