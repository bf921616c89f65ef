// The thumbnail view's scroll bars: line steps of a cell and its border and
// pages of the client size, unless the direction's settings give their own
// amounts in pixels; a thumb dragged without tracking scrolls when let go.
#include <gtest/gtest.h>

#include <QScrollBar>

#include "image/view/dorozuv_mview.h"

namespace {

// In the expected column, -1 stands for the client size and -2 for the bar's maximum, as both are
// known only once the view is laid out; other values are pixels. An amount of -1 leaves the view's
// own step: 100 + 4 = 104 down, 80 + 4 = 84 to the right. An amount of 0 is a real setting and
// moves nothing. A step past the start is cut off: 3 - 7 gives 0.
TEST(MViewScrollBar, StepsAndPagesFollowTheSettingsOfTheirDirection) {
  struct Case {
    const char* name;
    bool vertical;
    int lineAmount, pageAmount;
    QAbstractSlider::SliderAction action;
    int from, expected;
  } cases[] = {
      {"a line down: a cell and its border", true, -1, -1, QAbstractSlider::SliderSingleStepAdd, 0, 104},
      {"a line down of 7 pixels", true, 7, -1, QAbstractSlider::SliderSingleStepAdd, 100, 107},
      {"a line up of 7 pixels", true, 7, -1, QAbstractSlider::SliderSingleStepSub, 100, 93},
      {"a line up stops at the top", true, 7, -1, QAbstractSlider::SliderSingleStepSub, 3, 0},
      {"a line right: a cell and its border", false, -1, -1, QAbstractSlider::SliderSingleStepAdd, 0, 84},
      {"a line right of 11 pixels", false, 11, -1, QAbstractSlider::SliderSingleStepAdd, 0, 11},
      {"a page down: the client height", true, -1, -1, QAbstractSlider::SliderPageStepAdd, 0, -1},
      {"a page down of 50 pixels", true, -1, 50, QAbstractSlider::SliderPageStepAdd, 10, 60},
      {"a page up of 50 pixels", true, 3, 50, QAbstractSlider::SliderPageStepSub, 70, 20},
      {"a page left of 30 pixels", false, -1, 30, QAbstractSlider::SliderPageStepSub, 100, 70},
      {"a line of 0 pixels stays", true, 0, -1, QAbstractSlider::SliderSingleStepAdd, 40, 40},
      {"the bottom", true, 7, 50, QAbstractSlider::SliderToMaximum, 0, -2},
      {"the top", true, 7, 50, QAbstractSlider::SliderToMinimum, 90, 0},
  };
  for (const Case& c : cases) {
    TDorozUvMView v;
    v.resize(300, 300);
    v.SetGridWidth(10);  // 10 columns of 80 + 4, 10 rows of 100 + 4
    v.SetThumbWidth(80);
    v.show();
    for (int i = 0; i < 100; ++i) v.InsertEntry(i);
    // A reference, so that the amounts set below reach the view's own settings and not a copy.
    TIEScrollBarParams& params = c.vertical ? v.VScrollBarParams : v.HScrollBarParams;
    params.LineAmount = c.lineAmount;
    params.PageAmount = c.pageAmount;
    QScrollBar* bar = c.vertical ? v.VertScrollBar() : v.HorizScrollBar();
    // The range must exceed the largest start plus step, or the end of the bar would cut a step
    // short and hide a wrong amount.
    ASSERT_GT(bar->maximum(), 500) << c.name;
    if (c.vertical)
      v.SetScrollY(c.from);
    else
      v.SetScrollX(c.from);
    bar->triggerAction(c.action);
    // The horizontal bar takes its height from the client area, so a page down is less than the
    // widget's 300 pixels.
    const int client = c.vertical ? v.height() - v.HorizScrollBar()->height() : v.width();
    const int expected = c.expected == -1 ? client : c.expected == -2 ? bar->maximum() : c.expected;
    EXPECT_EQ(c.vertical ? v.ScrollY() : v.ScrollX(), expected) << c.name;
    EXPECT_EQ(c.vertical ? v.ScrollX() : v.ScrollY(), 0) << c.name << ": the other direction";
    EXPECT_EQ(bar->value(), expected) << c.name << ": the bar shows the view's position";
  }
}

// Qt keeps a slider's position apart from its value. Without tracking, the position moves to 250
// while the value, and with it the view, stays at 0 until setSliderDown(false) takes the position
// over. Forty entries in two columns make 20 rows of 104 pixels, so 250 lies well inside the
// range.
TEST(MViewScrollBar, AThumbDraggedWithoutTrackingScrollsWhenLetGo) {
  for (bool track : {true, false}) {
    TDorozUvMView v;
    v.resize(300, 300);
    v.SetGridWidth(2);
    v.show();
    for (int i = 0; i < 40; ++i) v.InsertEntry(i);
    v.VScrollBarParams.TrackThumb = track;
    QScrollBar* bar = v.VertScrollBar();
    bar->setSliderDown(true);
    bar->setSliderPosition(250);
    EXPECT_EQ(v.ScrollY(), track ? 250 : 0) << "while dragging, tracking " << track;
    bar->setSliderDown(false);
    EXPECT_EQ(v.ScrollY(), 250) << "let go, tracking " << track;
  }
}

}  // namespace
