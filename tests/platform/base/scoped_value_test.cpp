/*
 * Checks a guard that gives a variable a new value for one scope and puts the old value back when
 * the scope ends, whether normally or by an exception.
 */
#include "platform/base/scoped_value.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using endo::ScopedValue;

TEST(ScopedValueTest, GivesBackTheOldValueOnEveryWayOut) {
  int counter = 1;
  std::string name = "before";
  {
    ScopedValue c(counter, 2);
    ScopedValue n(name, "inside");
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(name, "inside");
    counter = 7;  // a change inside the scope is undone as well
  }
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(name, "before");

  try {
    ScopedValue c(counter, 3);
    ScopedValue n(name);  // keeps the value without changing it
    name = "changed";
    throw std::runtime_error("failure inside");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failure inside");
  }
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(name, "before");
}

TEST(ScopedValueTest, NestedGuardsRestoreInReverseOrder) {
  int level = 0;
  {
    ScopedValue outer(level, 1);
    {
      ScopedValue inner(level, 2);
      // Saved() is the value the inner guard found, the outer guard's 1, not the original 0.
      EXPECT_EQ(inner.Saved(), 1);
    }
    EXPECT_EQ(level, 1);
  }
  EXPECT_EQ(level, 0);
}

}  // namespace
