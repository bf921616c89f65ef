// A rich text object taller than a page, split by the report's generation:
// every character prints once, in order, and every page advances.
#include <gtest/gtest.h>

#include <QTextDocument>

#include "platform/richtext/rtf.h"
#include "report/model/rm_rich_view.h"
#include "tests/report/generate/generation_fixture.h"

namespace {

using RichSplitTest = GenerationTest;

TEST_F(RichSplitTest, BreakingBandSplitsTheTextWithoutRepeatsOrLosses) {
  const struct {
    const char* name;
    QByteArray rtf;
    int minPages;
  } cases[] = {
      {"findings of 120 paragraphs",
       [] {
         QByteArray rtf = "{\\rtf1\\fs22 ";
         // The placeholder stands in each paragraph, so the split has to work on the text after
         // its values are filled in.
         for (int i = 0; i < 120; ++i) rtf += "Finding " + QByteArray::number(i) + " of the examination [NAME]\\par ";
         return rtf + "}";
       }(),
       3},
      {"a line taller than a page", "{\\rtf1 first\\par\\fs2000 X\\par\\fs22 last}", 2},
  };
  for (const auto& c : cases) {
    report->Pages()->Clear();
    page = report->Pages()->Add();
    page->ChangePaper(9, 2100, 2970, 0, kDefaultBin);
    page->Margins = QMargins(38, 38, 38, 38);
    TRMBandView* title = Band(0, "Title", 40, 40);
    // The band may both grow and break across pages, and the rich object below is stretched too;
    // its 30 pixel height is only a starting size. In the second case \fs2000 counts half points,
    // so the X is 1000 points high, more than the 842 points of an A4 page.
    title->SetFlagBit(flBandStretched, true);
    title->SetFlagBit(flBandBreaked, true);
    auto rich = std::make_unique<TRMRichView>();
    rich->Name = "Rich1";
    rich->SetBounds(40, 40, 600, 30);
    rich->SetStretched(true);
    endo::richtext::ReadRtf(*rich->RichEdit, c.rtf);
    page->AddObject(std::move(rich));
    report->OnGetValue = [](const QString& name, QVariant& value) {
      if (name == "NAME") value = QStringLiteral("张三");
    };
    ASSERT_TRUE(Prepare()) << c.name << messages.join("; ").toStdString();
    // The expected text comes from reading the same RTF without the report, with the placeholder
    // replaced by hand.
    QTextDocument expanded;
    endo::richtext::ReadRtf(expanded, c.rtf);
    QString whole = expanded.toRawText();
    whole.replace("[NAME]", QStringLiteral("张三"));
    QString joined;
    int pages = 0, lastPage = 0;
    TRMEMFPages* prepared = report->EMFPages();
    for (int i = 0; i < prepared->GetCount(); ++i) {
      prepared->BuildPage(i);
      TRMPage* p = prepared->GetPage(i)->Page.get();
      for (int k = 0; k < p->ObjectCount(); ++k) {
        auto* part = dynamic_cast<TRMRichView*>(p->Object(k));
        if (!part) continue;
        // lastPage already holds i + 1 after the first part on a page, so a second part there
        // fails this check.
        EXPECT_GT(i + 1, lastPage) << c.name << ": two parts on one page";
        lastPage = i + 1;
        ++pages;
        const QString text = part->RichEdit->toRawText();
        EXPECT_FALSE(text.isEmpty()) << c.name << " page " << i + 1;
        // Joined parts are compared with the whole at the current length, so one paragraph break
        // lost at a page end is put back, and only where the whole text has one.
        joined += text;
        // A part ends at a line's end; the paragraph break between parts is
        // the page break.
        if (joined.size() < whole.size() && whole[joined.size()] == QChar::ParagraphSeparator)
          joined += whole[joined.size()];
      }
      // The built page is dropped once its text has been copied; part must not be used after this.
      prepared->GetPage(i)->Page.reset();
    }
    RMCurrentPage = nullptr;
    // One comparison finds lost, repeated and reordered characters alike.
    EXPECT_EQ(joined, whole) << c.name;
    EXPECT_GE(pages, c.minPages) << c.name;
  }
}

}  // namespace
