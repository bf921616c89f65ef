// A template opened in the designer and saved holds what it held, object by
// object and page by page, on the printers a workstation has: none, a queue
// whose driver measures its papers itself, a queue without a driver. Only
// what the author changed differs.
#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <array>

#include "app/setup/program_folder_setup.h"
#include "designer_fixture.h"
#include "platform/base/stream.h"
#include "platform/core/message_box.h"
#include "report/designer/rm_designer_files.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_views.h"
#include "tests/report/support/fake_print_queues.h"

inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }

namespace {

using endo::report::QueuePaper;
using endo::report::RMSetPrintQueues;
using endo::report::test::FakePrintQueues;

QByteArray Bytes(const TMemoryStream& s) {
  return QByteArray(reinterpret_cast<const char*>(s.Bytes().data()), qsizetype(s.Bytes().size()));
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The print systems a template meets. A driver gives A4 as 595 points
// (209.9 mm); a queue without a driver names no papers at all.
enum class Printers { None, Driver, Raw };
const char* NameOf(Printers p) {
  return p == Printers::None ? "no queue" : p == Printers::Driver ? "a queue with a driver" : "a raw queue";
}
void UsePrinters(Printers p) {
  auto queues = std::make_unique<FakePrintQueues>();
  if (p == Printers::Driver) {
    FakePrintQueues::Queue& q = queues->Add("Laser");
    q.Details.Papers = {QueuePaper{"A4", 9, 2099, 2970, "A4"}, QueuePaper{"A5", 11, 1480, 2099, "A5"}};
    q.Details.AcceptsCustomSize = true;
    queues->Default = "Laser";
  } else if (p == Printers::Raw) {
    queues->Add("Raw");
    queues->Default = "Raw";
  }
  RMSetPrintQueues(std::move(queues));
}

// One line per page (its stored fields) and one per object (its record), as
// the engine reads the file with no queue.
QStringList Contents(const QString& file) {
  UsePrinters(Printers::None);
  TRMReport r;
  endo::ScopedMessageHandler boxes;  // classes the designer does not know
  QStringList lines;
  if (!r.LoadFromFile(file)) return {"unread"};
  for (int i = 0; i < r.Pages()->GetCount(); ++i) {
    TRMPage* page = r.Pages()->GetPage(i);
    TMemoryStream s;
    page->SaveToStream(s);
    lines << QStringLiteral("page %1 %2: size %3 paper %4 x %5 orientation %6 record %7")
                 .arg(i)
                 .arg(page->Name)
                 .arg(page->Size)
                 .arg(page->PaperWidth)
                 .arg(page->PaperHeight)
                 .arg(page->Orientation)
                 .arg(QString::fromLatin1(Bytes(s).toHex()));
    for (int k = 0; k < page->ObjectCount(); ++k) {
      TRMView* v = page->Object(k);
      TMemoryStream o;
      v->SaveToStream(o);
      lines << QStringLiteral("page %1 object %2 (%3): %4")
                   .arg(i)
                   .arg(v->Name, v->ClassName(), QString::fromLatin1(Bytes(o).toHex()));
    }
  }
  return lines;
}

class TemplateRoundTripTest : public DesignerTest {
 public:
  void SetUp() override {
    DesignerTest::SetUp();
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override {
    DesignerTest::TearDown();
    RMSetPrintQueues(std::make_unique<FakePrintQueues>());
  }

  // What the engine writes for Source read with no queue, Edit applied.
  QByteArray EngineWrites(const QString& source, const std::function<void(TRMReport&)>& edit = {}) {
    UsePrinters(Printers::None);
    const QString out = dir.filePath("engine.rmf");
    QFile::remove(out);
    {
      TRMReport r;
      endo::ScopedMessageHandler boxes;
      EXPECT_TRUE(r.LoadFromFile(source)) << source.toStdString();
      if (edit) edit(r);
      r.SaveToFile(out);
    }
    RMActiveReport = report.get();
    return ReadAll(out);
  }
  // Source opened in the designer on Printers, drawn, Act run, then saved;
  // the bytes written.
  QByteArray DesignerWrites(const QString& source, Printers printers, const std::function<void()>& act = {}) {
    const QString copy = dir.filePath("designer.rmf");
    QFile::remove(copy);
    EXPECT_TRUE(QFile::copy(source, copy));
    UsePrinters(printers);
    // A designer of its own, as a user who starts the program to edit it.
    form.reset();
    RMActiveDesigner = nullptr;
    Open();
    endo::ScopedMessageHandler boxes;
    form->OpenReport(copy);
    EXPECT_EQ(form->FileNameShown, copy);
    Surface()->grab();  // the page as the author sees it: its bands laid across it
    if (act) act();
    form->btnFileSaveClick();
    return ReadAll(copy);
  }
  // Expected and Got, both written files, compared page by page and object
  // by object, then byte by byte.
  void ExpectSame(const QByteArray& expected, const QByteArray& got, const std::string& what) {
    SCOPED_TRACE(what);
    if (expected == got) return;
    const QString a = dir.filePath("a.rmf"), b = dir.filePath("b.rmf");
    for (const auto& [path, bytes] : {std::pair{a, expected}, std::pair{b, got}}) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(bytes);
    }
    const QStringList want = Contents(a), have = Contents(b);
    RMActiveReport = report.get();
    EXPECT_EQ(want.size(), have.size()) << "pages and objects";
    for (qsizetype i = 0; i < std::min(want.size(), have.size()); ++i)
      EXPECT_EQ(have[i].toStdString(), want[i].toStdString());
    ADD_FAILURE() << "the file differs in " << got.size() << " bytes against " << expected.size();
  }
  QString Fixture(const QString& name, const std::function<void(TRMReport&)>& fill) {
    UsePrinters(Printers::None);
    const QString path = dir.filePath(name);
    {
      TRMReport r;
      fill(r);
      r.SaveToFile(path);
    }
    RMActiveReport = report.get();
    return path;
  }

  QTemporaryDir dir;
};

// Every template the designer can open: the shipped ones and two written
// here with what independently written templates hold (figures framed on
// four sides, a landscape page with its sides given upright). The template
// reader's seeds hold objects of the reader tests' own class, which the
// designer does not have.
TEST_F(TemplateRoundTripTest, EveryTemplateSavedUnchangedReadsBackEqual) {
  QStringList files;
  const QDir shipped(QStringLiteral(ENDO_SOURCE_DIR "/resources/Print"));
  for (const QString& f : shipped.entryList({"*.rmf"}, QDir::Files, QDir::Name)) files << shipped.filePath(f);
  ASSERT_EQ(files.size(), 18);
  files << Fixture("framed.rmf", [](TRMReport& r) {
    TRMPage* page = r.Pages()->Add();
    page->Name = "Page1";
    const std::pair<const char*, std::function<std::unique_ptr<TRMView>()>> kinds[] = {
        {"Shape1", [] { return std::make_unique<TRMShapeView>(); }},
        {"Region1", [] { return std::make_unique<TRMRegionView>(); }},
        {"Memo1", [] { return std::make_unique<TRMMemoView>(); }},
    };
    int top = 40;
    for (const auto& [name, make] : kinds) {
      std::unique_ptr<TRMView> v = make();
      v->Name = name;
      v->SetBounds(40, top, 120, 60);
      v->LeftLine.Visible = v->TopLine.Visible = v->RightLine.Visible = v->BottomLine.Visible = true;
      page->AddObject(std::move(v));
      top += 80;
    }
  });
  files << Fixture("landscape.rmf", [](TRMReport& r) {
    TRMPage* page = r.Pages()->Add();
    page->Name = "Page1";
    // A5 as a driver measures it, its sides given upright.
    page->Size = 11;
    page->PaperWidth = 1482;
    page->PaperHeight = 2099;
    page->Orientation = 1;
    auto memo = std::make_unique<TRMMemoView>();
    memo->Name = "Memo1";
    memo->SetBounds(40, 40, 100, 20);
    page->AddObject(std::move(memo));
  });
  for (const QString& file : files) {
    EXPECT_EQ(EngineWrites(file), ReadAll(file)) << "the engine keeps " << file.toStdString();
    for (Printers p : {Printers::None, Printers::Driver, Printers::Raw}) {
      const QByteArray got = DesignerWrites(file, p);
      ExpectSame(EngineWrites(file), got, QFileInfo(file).fileName().toStdString() + " on " + NameOf(p));
    }
  }
}

// One memo moved a pixel to the right is the one change saved.
TEST_F(TemplateRoundTripTest, ANudgedMemoIsTheOneChange) {
  const QString file = QStringLiteral(ENDO_SOURCE_DIR "/resources/Print/A4-3.rmf");
  QString name;
  for (Printers p : {Printers::None, Printers::Driver, Printers::Raw}) {
    const QByteArray got = DesignerWrites(file, p, [&] {
      TRMPage* page = form->CurrentPage();
      ASSERT_NE(page, nullptr);
      TRMMemoView* memo = nullptr;
      for (int i = 0; i < page->ObjectCount() && !memo; ++i) memo = dynamic_cast<TRMMemoView*>(page->Object(i));
      ASSERT_NE(memo, nullptr);
      name = memo->Name;
      Surface()->UnselectAll();
      memo->Selected = true;
      SelectionCount = 1;
      form->LoadToolbarsFromSelection();
      QKeyEvent e(QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier);
      QApplication::sendEvent(form->ScrollBox1, &e);
    });
    ASSERT_FALSE(name.isEmpty());
    const QByteArray expected = EngineWrites(file, [&](TRMReport& r) { ++r.FindObject(name)->Left; });
    ASSERT_NE(expected, ReadAll(file));
    ExpectSame(expected, got, std::string("A4-3.rmf on ") + NameOf(p));
  }
}

// Each band of a shipped template that holds objects, dragged down with the
// mouse by a part of it no object covers, then undone: the band and the
// objects it carried are back where they were (Redo moves them again and a
// second Undo puts them back), and the template saved after the undo is the
// file as it was before the drag.
TEST_F(TemplateRoundTripTest, ABandDraggedWithItsObjectsAndUndoneSavesTheFileAsItWas) {
  const QDir shipped(QStringLiteral(ENDO_SOURCE_DIR "/resources/Print"));
  const QStringList files = shipped.entryList({"*.rmf"}, QDir::Files, QDir::Name);
  ASSERT_EQ(files.size(), 18);
  for (const QString& name : files) {
    SCOPED_TRACE(name.toStdString());
    const QString file = shipped.filePath(name);
    int dragged = 0;
    bool findingsBand = false;  // the band of 检查项目 and 临床诊断
    const QByteArray got = DesignerWrites(file, Printers::None, [&] {
      TRMPage* page = form->CurrentPage();
      ASSERT_NE(page, nullptr);
      auto state = [page] { return Layout(page); };
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TRMView* band = page->Object(i);
        if (!dynamic_cast<TRMBandView*>(band) || (band->Restrictions & rmrDontMove)) continue;
        SCOPED_TRACE(band->Name.toStdString());
        std::vector<TRMView*> carried;
        QString texts;
        for (int k = 0; k < page->ObjectCount(); ++k) {
          TRMView* v = page->Object(k);
          if (dynamic_cast<TRMBandView*>(v)) continue;
          if (v->Left >= band->Left && v->Left + v->Width <= band->Left + band->Width && v->Top >= band->Top &&
              v->Top + v->Height <= band->Top + band->Height) {
            carried.push_back(v);
            if (auto* memo = dynamic_cast<TRMMemoView*>(v)) texts += memo->Memo.join(QString());
          }
        }
        if (carried.empty()) continue;
        // Where the band itself takes the click: inside it, under no object.
        QPoint at(-1, -1);
        const QRect area = TRMDesignerPage::ClipRegionOf(band, false).boundingRect();
        for (int y = area.top() + 1; y < area.bottom() && at.x() < 0; y += 2)
          for (int x = area.left() + 1; x < area.right() && at.x() < 0; x += 4) {
            int hit = -1;
            for (int k = page->ObjectCount() - 1; k >= 0 && hit < 0; --k)
              if (TRMDesignerPage::ClipRegionOf(page->Object(k), false).contains(QPoint(x, y))) hit = k;
            if (hit == i) at = QPoint(x, y);
          }
        ASSERT_GE(at.x(), 0) << "no part of the band is free";
        const std::string before = state();
        const int top = band->Top;
        std::vector<int> tops;
        for (TRMView* v : carried) tops.push_back(v->Top);
        Drag(at, {at + QPoint(0, 10), at + QPoint(0, 20)});
        const int moved = band->Top - top;
        ASSERT_GT(moved, 0) << "the band did not move";
        for (size_t k = 0; k < carried.size(); ++k)
          ASSERT_EQ(carried[k]->Top, tops[k] + moved) << carried[k]->Name.toStdString() << " stayed behind";
        ExpectUndoneAndRedone(page, before, state());
        ++dragged;
        findingsBand =
            findingsBand || (texts.contains(QStringLiteral("检查项目")) && texts.contains(QStringLiteral("临床诊断")));
      }
    });
    EXPECT_GT(dragged, 0);
    if (name == "A4-2.rmf") EXPECT_TRUE(findingsBand) << "the band of 检查项目 and 临床诊断 was not dragged";
    ExpectSame(ReadAll(file), got, name.toStdString());
  }
}

// A region and what it holds, dragged with the mouse: every object moves
// once by the drag, whether it is selected, carried by the region or
// carried by a band; Undo puts all of them back, Redo moves them again, and
// the template saved after a second Undo is the file as it was.
TEST_F(TemplateRoundTripTest, ARegionDraggedWithItsObjectsAndUndoneSavesTheFileAsItWas) {
  // A band holding a region, a memo in the region, a memo outside both.
  const QString file = Fixture("region.rmf", [](TRMReport& r) {
    TRMPage* page = r.Pages()->Add();
    page->Name = "Page1";
    auto band = std::make_unique<TRMBandView>();
    band->Name = "MasterData1";
    band->SetBandType(5);
    band->SetBounds(0, 100, 0, 200);
    page->AddObject(std::move(band));
    auto region = std::make_unique<TRMRegionView>();
    region->Name = "Region1";
    region->SetBounds(100, 120, 200, 120);
    page->AddObject(std::move(region));
    for (const auto& [name, bounds] :
         {std::pair{"Memo1", QRect(120, 140, 80, 20)}, {"Outside", QRect(400, 420, 80, 20)}}) {
      auto memo = std::make_unique<TRMMemoView>();
      memo->Name = name;
      memo->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
      memo->Memo << QStringLiteral("检查所见");
      page->AddObject(std::move(memo));
    }
  });
  const QPoint regionFree(250, 200), bandFree(50, 150);  // under no other object
  struct Case {
    const char* what;
    bool grid;  // aligned to a grid of 8
    std::function<void(TemplateRoundTripTest&)> select;
    QPoint from;
    std::vector<QPoint> steps;
    // How far each object moves: the band, the region, the memo in it, the memo outside.
    std::array<QPoint, 4> moves;
  } cases[] = {
      {"the region alone, grid on",
       true,
       {},
       regionFree,
       {regionFree + QPoint(5, 5), regionFree + QPoint(18, 21)},
       {QPoint(), {16, 16}, {16, 16}, QPoint()}},
      {"the region alone, grid off",
       false,
       {},
       regionFree,
       {regionFree + QPoint(5, 5), regionFree + QPoint(20, 20)},
       {QPoint(), {20, 20}, {20, 20}, QPoint()}},
      // The first step puts the memo outside into the region, the second
      // carries it along: it joins the drag's undo entry then.
      {"the region dragged over the memo outside",
       false,
       {},
       regionFree,
       {regionFree + QPoint(300, 300), regionFree + QPoint(310, 310)},
       {QPoint(), {310, 310}, {310, 310}, {10, 10}}},
      {"the region and its memo, selected with a rubber band",
       false,
       [](TemplateRoundTripTest& t) {
         t.Drag(QPoint(90, 330), {QPoint(150, 250), QPoint(310, 130)});
         ASSERT_EQ(t.Selected(t.form->CurrentPage()).size(), 2u);
       },
       regionFree,
       {regionFree + QPoint(20, 20)},
       {QPoint(), {20, 20}, {20, 20}, QPoint()}},
      {"the band carrying the region",
       false,
       {},
       bandFree,
       {bandFree + QPoint(0, 10), bandFree + QPoint(0, 20)},
       {QPoint(0, 20), {0, 20}, {0, 20}, QPoint()}},
      {"the band carrying the region, grid on",
       true,
       {},
       bandFree,
       {bandFree + QPoint(0, 10), bandFree + QPoint(0, 20)},
       {QPoint(0, 16), {0, 16}, {0, 16}, QPoint()}},
  };
  const char* const names[] = {"MasterData1", "Region1", "Memo1", "Outside"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray got = DesignerWrites(file, Printers::None, [&] {
      TRMPage* page = form->CurrentPage();
      ASSERT_NE(page, nullptr);
      form->SetGridSize(8);
      form->SetGridAlign(c.grid);
      auto state = [page] { return Layout(page); };
      auto places = [page, &names] {
        std::array<QPoint, 4> at;
        for (size_t k = 0; k < at.size(); ++k) {
          const TRMView* v = page->FindObject(QString::fromLatin1(names[k]));
          at[k] = v ? QPoint(v->Left, v->Top) : QPoint(-1, -1);
        }
        return at;
      };
      if (c.select) c.select(*this);
      const std::string before = state();
      const std::array<QPoint, 4> from = places();
      Hover(c.from);
      Press(c.from);
      for (const QPoint& p : c.steps) Move(p);
      Release(c.steps.back());
      const std::array<QPoint, 4> to = places();
      for (size_t k = 0; k < to.size(); ++k)
        EXPECT_EQ(to[k] - from[k], c.moves[k]) << names[k] << " moved by that much";
      ExpectUndoneAndRedone(page, before, state());
    });
    ExpectSame(ReadAll(file), got, c.what);
  }
}

// A program folder's template opened in the designer and saved, then the
// folder prepared again: the template shipped now takes its place unless its
// author changed what the report reads. Each shipped template and one an
// earlier version shipped (its sum listed in superseded.sha256), saved
// unchanged with and without a print queue; the same as the designer wrote
// them while it saved the bands as laid across the page on its printer; and
// one whose memo text the author changed, which stays.
TEST_F(TemplateRoundTripTest, PreparingTheFolderGivesATemplateSavedUnchangedTheShippedOne) {
  const QString resources = endo::setup::DefaultResourcesFolder();
  const QString root = dir.filePath("program");
  endo::setup::PrepareProgramFolder(root, resources);  // the database, once
  struct Source {
    QString name;  // in the program folder
    QString file;
  };
  std::vector<Source> sources;
  const QDir shipped(resources + "/Print");
  for (const QString& f : shipped.entryList({"*.rmf"}, QDir::Files, QDir::Name))
    sources.push_back({f, shipped.filePath(f)});
  ASSERT_EQ(sources.size(), 18u);
  const QString earlier = QStringLiteral(ENDO_SOURCE_DIR "/tests/report/designer/earlier_a4_2.rmf");
  sources.push_back({"A4-2.rmf", earlier});

  enum class Saved { Unchanged, BandsLaidIntoTheFile, MemoTextChanged };
  for (const Source& source : sources) {
    for (Printers p : {Printers::None, Printers::Driver}) {
      for (Saved saved : {Saved::Unchanged, Saved::BandsLaidIntoTheFile, Saved::MemoTextChanged}) {
        const bool isEarlier = source.file == earlier;
        if (saved == Saved::MemoTextChanged && source.name != "A4-2.rmf") continue;
        const char* how = saved == Saved::Unchanged              ? "saved unchanged"
                          : saved == Saved::BandsLaidIntoTheFile ? "saved with its bands laid into the file"
                                                                 : "saved with a memo's text changed";
        SCOPED_TRACE((isEarlier ? "the earlier " : "") + source.name.toStdString() + " " + how + " on " + NameOf(p));
        std::vector<QSize> pages;  // as the designer laid them out on the printer
        const QByteArray written = DesignerWrites(source.file, p, [&] {
          for (int i = 0; i < report->Pages()->GetCount(); ++i) {
            const TRMPageMetrics& m = report->Pages()->GetPage(i)->PageInfo;
            pages.emplace_back(m.PageWidth, m.PageHeight);
          }
          if (saved != Saved::MemoTextChanged) return;
          TRMMemoView* memo = nullptr;
          for (int i = 0; i < form->CurrentPage()->ObjectCount() && !memo; ++i) {
            memo = dynamic_cast<TRMMemoView*>(form->CurrentPage()->Object(i));
            if (memo && memo->Memo.isEmpty()) memo = nullptr;
          }
          ASSERT_NE(memo, nullptr);
          form->BeforeChange();
          memo->Memo[0] += QStringLiteral("：");
          form->AfterChange();
        });
        QByteArray folderFile = written;
        if (saved == Saved::BandsLaidIntoTheFile) {
          folderFile = EngineWrites(source.file, [&](TRMReport& r) {
            for (int i = 0; i < r.Pages()->GetCount() && size_t(i) < pages.size(); ++i) {
              TRMPage* page = r.Pages()->GetPage(i);
              for (int k = 0; k < page->ObjectCount(); ++k) {
                auto* band = dynamic_cast<TRMBandView*>(page->Object(k));
                if (!band) continue;
                if (RMIsCrossBand(band->GetBandType())) {
                  band->Top = 0;
                  band->Height = pages[size_t(i)].height();
                } else {
                  band->Left = 0;
                  band->Width = pages[size_t(i)].width();
                }
              }
            }
          });
          ASSERT_NE(folderFile, ReadAll(source.file)) << "the bands lie across the page in the file";
        }
        const QString target = root + "/Print/" + source.name;
        {
          QFile f(target);
          ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
          f.write(folderFile);
        }
        UsePrinters(p);
        const auto result = endo::setup::PrepareProgramFolder(root, resources);
        const QString relative = "Print/" + source.name;
        if (saved == Saved::MemoTextChanged) {
          EXPECT_EQ(ReadAll(target), folderFile) << "the author's template stays";
          EXPECT_TRUE(result.kept.contains(relative));
        } else {
          const QByteArray now = ReadAll(shipped.filePath(source.name));
          EXPECT_EQ(ReadAll(target), now) << "the template shipped now";
          if (folderFile != now) EXPECT_TRUE(result.replaced.contains(relative));
        }
        RMActiveReport = report.get();
      }
    }
  }
}

}  // namespace
