#include "platform/core/font_substitution.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

namespace {

// The workstation's fonts packages put a CJK face on every machine it runs
// on; under a Chinese desktop the font database lists that face by its
// Chinese name only, and the face must still be found by its English one.
TEST(FontSubstitutionTest, FindsTheInstalledCjkFaceUnderEveryDesktopLanguage) {
  const QString family = endo::InstalledCjkFamily();
  ASSERT_FALSE(family.isEmpty()) << "no face of CjkFamilies() found among "
                                 << QFontDatabase::families().join(", ").toStdString();
  EXPECT_TRUE(endo::CjkFamilies().contains(family));
  EXPECT_TRUE(QFontDatabase::hasFamily(family));
}

}  // namespace
