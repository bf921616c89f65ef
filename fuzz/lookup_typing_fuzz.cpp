// fuzz-deps: endo_grid_exchange endo_platform_db
// Text a user types or pastes into the grid's editor over a lookup cell,
// and special-row texts split into cells. The first byte picks whether the
// column has a not-in-list handler; the rest is UTF-8 where control
// characters are keys: 1 Backspace, 2 Delete, 3 select all, 4 caret home,
// 5 Alt+Delete (the special row), 6 pastes the text up to the next 6; other
// characters are typed one by one. After every key the grid's edit key is
// none, the special row's value with its text, or the key of the lookup
// record whose label is the edit text.
#include <QApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "grid/core/db_grid.h"
#include "grid/core/inplace_edit.h"
#include "grid/editors/lookup_helpers.h"
#include "platform/db/ado.h"
#include "tests/support/grid_fixtures.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  return {{"complete.txt", std::string("\x00"
                                       "be",
                                       3)},
          {"not_in_list.txt", "\x01xyz\x01\x01Al"},
          {"delete_all.txt", std::string("\x00\x03\x02", 3)},
          {"paste.txt", "\x01\x03\x06gam\nma\x06\x04\x01"},
          {"special_row.txt", std::string("\x00\x05\x03\x02", 4)},
          {"quoted_cells.txt", "\x01\"a;b\";;\"c"},
          {"chinese.txt", "\x01男性\x01"}};
}

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "broken: %s\n", what);
    abort();
  }
}

struct Setup : endo::test::KindLookupData {
  TDBGridEh grid;
  TColumnEh* column = nullptr;

  Setup()
      : KindLookupData("create table t (id integer primary key, n integer)", "insert into t (id, n) values (1, 10)",
                       "(10, 'Alpha'), (20, 'Beta'), (30, 'Gamma'), (40, '男性')") {
    Open();
    grid.SetDataSource(&src);
    grid.resize(300, 200);
    grid.show();
    column = endo::test::UseOneColumn(grid, "kind");
    column->DropDownSpecRow().SetCellsText("(none)");
    column->DropDownSpecRow().SetValue(-1);
    column->DropDownSpecRow().SetVisible(true);
  }

  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString()) {
    endo::test::PressKey(grid.InplaceEditor(), key, mods, text);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: the shown grid outlives the exit handlers.
  static QApplication* app = new QApplication(*argc, *argv);
  (void)app;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* s = new Setup;
  if (size == 0) return 0;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  QStringList cells;
  SplitCellsText(cells, text);
  Check(cells.size() <= text.size() + 1, "more cells than characters");

  if (data[0] & 1)
    s->column->OnNotInList = [](TColumnEh*, const QString&, bool&) {};
  else
    s->column->OnNotInList = nullptr;
  s->q.Cancel();
  s->q.First();
  auto* editor = endo::test::OpenEditor(s->grid);
  Check(editor && s->grid.InplaceEditorVisible(), "no editor over the lookup cell");
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    switch (c.unicode()) {
      case 1:
        s->Key(Qt::Key_Backspace);
        break;
      case 2:
        s->Key(Qt::Key_Delete);
        break;
      case 3:
        editor->selectAll();
        break;
      case 4:
        editor->setCursorPosition(0);
        break;
      case 5:
        s->Key(Qt::Key_Delete, Qt::AltModifier);
        break;
      case 6: {
        const int end = text.indexOf(QChar(6), i + 1);
        const int stop = end < 0 ? int(text.size()) : end;
        editor->PasteText(text.mid(i + 1, stop - i - 1));
        i = stop;
        break;
      }
      default: {
        QString typed(c);
        if (c.isHighSurrogate() && i + 1 < text.size()) typed += text[++i];
        s->Key(Qt::Key_unknown, Qt::NoModifier, typed);
        break;
      }
    }
    const QVariant key = s->grid.EditKeyValue();
    if (key.isNull()) continue;
    if (key.toInt() == -1) {
      Check(s->grid.EditText() == "(none)", "the special row's value without its text");
      continue;
    }
    const QVariant label = s->kinds.Lookup("code", key, "label");
    Check(label.isValid() && label.toString().compare(s->grid.EditText(), Qt::CaseInsensitive) == 0,
          "an edit key that does not name the edit text");
  }
  return 0;
}
