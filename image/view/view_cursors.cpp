// One table of the view cursors: number, resource name and hot spot.
#include "image/view/view_cursors.h"

#include <QPixmap>
#include <array>

namespace {

// Rows are found by position, cursor number minus crIEFirst, so their order matters. The array
// length comes from the number range, 1795 - 1778 + 1 = 18; a row left out would leave a null name
// at the end.
struct CursorRow {
  const char* name;
  int hotX, hotY;
};

// In number order from 1778; hot spots fit the drawings in resources/cursors.
constexpr std::array<CursorRow, crIELast - crIEFirst + 1> kCursors = {{
    {"ZOOMMENO", 12, 12},
    {"ZOOMPIU", 12, 12},
    {"CROCE", 16, 16},
    {"GOMMA", 6, 22},
    {"MANO", 15, 15},
    {"PENNA", 4, 28},
    {"CROCE1", 16, 16},
    {"CROCE3", 16, 16},
    {"MOVE2", 16, 16},
    {"MOVEY", 16, 16},
    {"MOVE1", 16, 16},
    {"MOVEX", 16, 16},
    {"MOVE", 16, 16},
    {"CROCE3+", 16, 16},
    {"CROCE3-", 16, 16},
    {"CROCE2", 16, 16},
    {"CROCE2+", 16, 16},
    {"CROCE2-", 16, 16},
}};

}  // namespace

std::string IECursorName(TCursor Cursor) {
  if (Cursor < crIEFirst || Cursor > crIELast) return {};
  return kCursors[size_t(Cursor - crIEFirst)].name;
}

QCursor IECursor(TCursor Cursor) {
  if (Cursor < crIEFirst || Cursor > crIELast) return QCursor(Qt::ArrowCursor);
  static const bool registered = [] {
    // Registers the compiled-in pictures before the first lookup, which is needed when they are
    // linked from a static library.
    Q_INIT_RESOURCE(view_cursors);
    return true;
  }();
  (void)registered;
  static std::array<QCursor, kCursors.size()> cache;
  static std::array<bool, kCursors.size()> loaded{};
  size_t i = size_t(Cursor - crIEFirst);
  // The flag is separate because a default QCursor is already a valid arrow.
  if (!loaded[i]) {
    const CursorRow& row = kCursors[i];
    QPixmap pixmap(QStringLiteral(":/cursors/%1.png").arg(QString::fromLatin1(row.name)));
    // A picture that fails to load becomes a cross, cached like the others, so it is not tried
    // again.
    cache[i] = pixmap.isNull() ? QCursor(Qt::CrossCursor) : QCursor(pixmap, row.hotX, row.hotY);
    loaded[i] = true;
  }
  return cache[i];
}
