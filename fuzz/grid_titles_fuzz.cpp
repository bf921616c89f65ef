// fuzz-deps: endo_grid_exchange
// Column titles as a form description or the user gives them (GB18030
// lines): the multi-level title tree built from them, and titles shortened
// to a cell's width. A tree that builds keeps its rings and widths; one that
// does not is refused with "ATo not in level".
#include <QFontMetrics>
#include <QGuiApplication>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "grid/core/grid_draw_text.h"
#include "grid/core/head_tree.h"
#include "platform/core/codepage_qt.h"

namespace {

constexpr int kMaxTitles = 64;  // a grid's columns in one form

endo::fuzz::Seeds MakeSeeds() {
  return {{"nested.txt", "Patient|Name\nPatient|Age\nExam|Date|Day\nExam|Date|Time\nId\n"},
          {"crossing.txt", "A|X|1\nA|Y|2\nY|3\n"},
          {"odd.txt", "||A||\n|\n\xb2\xe9|\xbf\xb4\n\n\xd8\x7c|B\n"}};
}

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "broken: %s\n", what);
    abort();
  }
}

// Every group's children ring back to the first and name it as parent.
void CheckTree(const THeadTreeNode* node) {
  const THeadTreeNode* c = node->FirstChild;
  if (!c) return;
  int n = 0;
  do {
    Check(c->Parent == node, "a child names another parent");
    CheckTree(c);
    c = c->NextSibling;
    Check(++n <= 4 * kMaxTitles, "a sibling ring does not close");
  } while (c != node->FirstChild);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = endo::codepage::FromGb(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
  const QStringList lines = text.split('\n');
  std::vector<THeadTreeNode::LeafSpec> specs;
  for (int i = 0; i < lines.size() && i < kMaxTitles; ++i)
    specs.push_back({lines[i], 10 + (i * 7) % 90 - (i % 5 == 4 ? 10 : 0), 0, nullptr});
  THeadTreeNode root("Root", 10, 0);
  try {
    std::vector<THeadTreeNode*> leaves = root.BuildFromLeaves(specs, 40, 1);
    Check(leaves.size() == specs.size(), "a title lost its leaf");
    CheckTree(&root);
    for (THeadTreeNode* leaf : leaves) Check(root.Contains(leaf), "a leaf left the tree");
  } catch (const Exception& e) {
    Check(QString::fromUtf8(e.what()) == "ATo not in level", "an unexpected refusal");
  }
  static const QFontMetrics metrics{QFont()};
  for (const QString& line : lines.mid(0, 4)) {
    const QString shortened = ShortenText(line, metrics, 40);
    Check(shortened == line || shortened.endsWith("..."), "a shortened title lost its ellipsis");
    const QString kept = shortened == line ? line : shortened.chopped(3);
    Check(kept.isEmpty() || !kept.back().isHighSurrogate(), "a title was cut inside a character");
  }
  return 0;
}
