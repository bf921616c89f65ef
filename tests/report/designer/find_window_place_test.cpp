// Where the designer's find-and-replace window opens: a tool window gets no
// place from the window system, so without one it sits at the screen's
// corner over the designer's menus.
#include <QAction>
#include <QScreen>

#include "designer_fixture.h"
#include "report/designer/rm_find_replace_form.h"

namespace {

using FindWindowPlaceTest = DesignerTest;

TEST_F(FindWindowPlaceTest, FirstShowIsCentredOnTheScreenAndAMoveIsKept) {
  AddPage();
  Open();
  form->padEditReplace->trigger();
  TRMFindReplaceForm* f = form->FindReplaceForm;
  ASSERT_NE(f, nullptr);
  ASSERT_NE(form->screen(), nullptr);
  const QRect screen = form->screen()->availableGeometry();
  const QPoint centre = f->geometry().center();
  EXPECT_LE((centre - screen.center()).manhattanLength(), 40)
      << "window at " << f->x() << "," << f->y() << ", screen centre " << screen.center().x() << ","
      << screen.center().y();
  EXPECT_TRUE(screen.contains(f->geometry()));

  const QPoint moved = f->pos() + QPoint(-50, 30);
  f->move(moved);
  f->hide();
  form->padEditReplace->trigger();
  EXPECT_EQ(form->FindReplaceForm, f);
  EXPECT_EQ(f->pos(), moved) << "a later show keeps where the user put the window";
}

}  // namespace
