// fuzz-deps: endo_grid_exchange endo_platform_db
// Text typed into a grid cell and written back: a lookup column, a key-list
// column and a pick-list column. The first byte picks the column and whether
// OnNotInList asks to look again; the rest is the UTF-8 text. A write either
// stores a key the column offers (or none) or is refused with a message.
#include <QApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "grid/core/db_grid.h"
#include "platform/db/ado.h"
#include "tests/support/grid_fixtures.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  return {{"lookup.txt", std::string("\x00"
                                     "bETA",
                                     5)},
          {"new_lookup.txt", "\x04Gamma"},
          {"key_list.txt", "\x01TWO"},
          {"pick_list.txt", "\x02three"}};
}

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "broken: %s\n", what);
    abort();
  }
}

struct Setup : endo::test::KindLookupData {
  TDBGridEh grid;
  QStringList keys{"1", "2", "3"};
  QStringList picks{"one", "two", "Two"};
  bool recheck = false;

  Setup()
      : KindLookupData("create table t (id integer primary key, n integer, name text(20))",
                       "insert into t (id, n, name) values (1, 10, 'one')", "(10, 'Alpha'), (20, 'Beta'), (-1, '')") {
    Open();
    grid.SetDataSource(&src);
    grid.LockLayout();
    grid.Columns().Clear();
    for (const char* name : {"kind", "n", "name"}) grid.Columns().Add()->SetFieldName(name);
    grid.UnlockLayout();
    TColumnEh* lookup = grid.Columns().Items(0);
    lookup->DropDownSpecRow().SetCellsText("(none)");
    lookup->DropDownSpecRow().SetValue(-1);
    lookup->DropDownSpecRow().SetVisible(true);
    grid.Columns().Items(1)->SetKeyList(&keys);
    grid.Columns().Items(1)->SetPickList(&picks);
    grid.Columns().Items(2)->SetPickList(&picks);
    for (int i = 0; i < 3; ++i)
      grid.Columns().Items(i)->OnNotInList = [this](TColumnEh*, const QString&, bool& again) { again = recheck; };
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* s = new Setup;
  if (size == 0) return 0;
  const int column = data[0] % 3;
  s->recheck = data[0] & 4;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  s->grid.SetSelectedIndex(column);
  s->q.Edit();
  s->grid.GetEditText(s->grid.IndicatorOffset() + column, s->grid.TitleOffset());
  s->grid.SetEditText(text);
  try {
    s->grid.WriteEditText();
    const QVariant n = s->q.FieldByName("n")->Value();
    if (column == 0)
      Check(n.isNull() || n.toInt() == 10 || n.toInt() == 20 || n.toInt() == -1, "a lookup key the list lacks");
    if (column == 1) Check(n.isNull() || s->keys.contains(n.toString()), "a key outside the key list");
  } catch (const EDatabaseError& e) {
    Check(*e.what() != '\0', "a refusal without a message");
  }
  s->q.Cancel();
  return 0;
}
