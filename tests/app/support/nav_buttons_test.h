#pragma once
// The buttons of a window's navigator as the user finds them: which are
// enabled, and what clicking each enabled one tells the user.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QToolButton>
#include <functional>
#include <string>

#include "app/shell/db_nav_plus.h"
#include "platform/core/message_box.h"

namespace endo::test {

// The enabled buttons as letters in button order: First, Prior, Next, Last,
// Insert, Delete, Edit, poSt, Cancel, Refresh.
inline std::string EnabledNavButtons(const TDBNavPlus& nav) {
  static const char letters[] = "FPNLIDESCR";
  std::string enabled;
  for (int i = 0; i < TDBNavPlus::kButtonCount; ++i)
    if (nav.Button(static_cast<TDBNavPlus::TNavigateBtn>(i))->isEnabled()) enabled += letters[i];
  return enabled;
}

// Clicks each enabled button of the navigator `nav()` gives after `reach`
// has brought its window into a state (again before every click); no
// message told on the way may hold a Latin letter. The questions are
// answered as `messages` answers.
inline void ExpectNoEnglishFromEnabledButtons(const std::function<TDBNavPlus*()>& reach,
                                              const ScopedMessageHandler& messages) {
  static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
  for (int i = 0; i < TDBNavPlus::kButtonCount; ++i) {
    const auto which = static_cast<TDBNavPlus::TNavigateBtn>(i);
    TDBNavPlus* nav = reach();
    if (!nav->Button(which)->isEnabled()) continue;
    SCOPED_TRACE("button " + std::to_string(i));
    const size_t before = messages.Messages().size();
    nav->Button(which)->click();
    for (size_t m = before; m < messages.Messages().size(); ++m)
      EXPECT_FALSE(messages.Messages()[m].text.contains(latin)) << messages.Messages()[m].text.toStdString();
  }
}

}  // namespace endo::test
