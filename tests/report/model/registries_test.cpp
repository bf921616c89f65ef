// Add-in object, export-filter, tool and function-library registries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "report/model/rm_registries.h"
#include "tests/report/model/report_object_fixture.h"

using ::testing::HasSubstr;

namespace {

// Each name gives a separate class, so two libraries can be told apart by ClassName alone.
template <const char* Name>
class Library : public TRMFunctionLibrary {
 public:
  QString ClassName() const override { return QString::fromLatin1(Name); }
};
// These arrays sit at namespace scope because a pointer used as a template argument must refer to
// an object with static storage.
constexpr char kStandard[] = "TRMStdFunctionLibrary";
constexpr char kOther[] = "TRMOtherLibrary";
// Pairs the class name with its factory; the same value is passed to add and to remove the
// library.
const TRMFunctionLibraryClass kStandardClass{kStandard, [] { return std::make_unique<Library<kStandard>>(); }};
const TRMFunctionLibraryClass kOtherClass{kOther, [] { return std::make_unique<Library<kOther>>(); }};

TEST(RegistriesTest, AddInObjectsCountFromMinusOne) {
  // The registries are global, so entries left by other tests are dropped first.
  RMFreeRegistries();
  EXPECT_EQ(RMAddInObjectCount(), -1);
  RMRegisterAddInObject({"TRMShapeView", [] { return std::make_unique<TestView>("TRMShapeView"); }}, "RM_SHAPE",
                        "Shape");
  // An empty list answers -1 and a list of one answers 1, so the result is a count, not the last
  // index, and callers must treat -1 as none.
  EXPECT_EQ(RMAddInObjectCount(), 1);
  const TRMAddInObjectInfo* info = RMGetAddInObject(0);
  EXPECT_EQ(info->ClassRef.ClassName, "TRMShapeView");
  EXPECT_EQ(info->ButtonBmpRes, "RM_SHAPE");
  EXPECT_EQ(info->ButtonHint, "Shape");
  EXPECT_FALSE(info->IsControl);
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {"add-in past the end", [] { RMGetAddInObject(1); }, "Add-in object list index out of bounds (1; 1 entries)"},
      {"add-in -1", [] { RMGetAddInObject(-1); }, "Add-in object list index out of bounds (-1"},
      {"export filter", [] { RMGetExportFilter(0); }, "Export filter list index out of bounds (0; 0 entries)"},
      {"tool", [] { RMGetAddInTool(0); }, "Add-in tool list index out of bounds (0"},
  };
  // With one add-in registered, 1 is the first index past the end. The other two lists are still
  // empty, so 0 already fails there.
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.name;
    } catch (const EListError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
    }
  }
  EXPECT_EQ(RMExportFilterCount(), -1);
  EXPECT_EQ(RMAddInToolCount(), -1);
  RMFreeRegistries();
  EXPECT_EQ(RMAddInObjectCount(), -1);
}

TEST(RegistriesTest, OneFunctionLibraryPerClass) {
  RMFreeRegistries();
  // Unlike the other registries, this one reports 0 when empty.
  EXPECT_EQ(RMFunctionLibraryCount(), 0);
  RMRemoveFunctionLibrary(kOtherClass);  // never added: nothing changes
  RMAddFunctionLibrary(kStandardClass);
  // Adding the class a second time changes nothing, so the count stays 1.
  RMAddFunctionLibrary(kStandardClass);
  EXPECT_EQ(RMFunctionLibraryCount(), 1);
  RMAddFunctionLibrary(kOtherClass);
  EXPECT_EQ(RMFunctionLibraryCount(), 2);
  // Here a bad index returns null; the other lists throw EListError.
  EXPECT_EQ(RMGetFunctionLibrary(-1), nullptr);
  EXPECT_EQ(RMGetFunctionLibrary(2), nullptr);
  EXPECT_EQ(RMGetFunctionLibrary(1)->ClassName(), kOther);
  RMRemoveFunctionLibrary(kStandardClass);
  EXPECT_EQ(RMFunctionLibraryCount(), 1);
  // Removal closes the gap: the other library moves from index 1 to 0.
  EXPECT_EQ(RMGetFunctionLibrary(0)->ClassName(), kOther);
  RMFreeRegistries();
}

}  // namespace
