/*
 * Keeps the program's lists of add-in objects and function libraries, each created by the first
 * registration and freed by RMFreeRegistries or at the end of the program. The lists own their
 * entries, so a pointer from a getter lasts until its entry goes. Export filters and add-in tools
 * have no list behind them and answer like an add-in list that was never created.
 */
#include "report/model/rm_registries.h"

#include <vector>

namespace {

struct Registries {
  // A list that does not exist yet is null: the add-in count then reads -1.
  std::unique_ptr<std::vector<std::unique_ptr<TRMAddInObjectInfo>>> addIns;
  std::unique_ptr<std::vector<std::unique_ptr<TRMFunctionLibrary>>> libraries;
  // At the end of the program the add-ins go first, the libraries last.
  ~Registries() {
    // Spelled out because members would go in reverse order, the libraries first.
    addIns.reset();
    libraries.reset();
  }
};

Registries& State() {
  // Built on first use, so a registration during static initialisation finds it ready.
  static Registries registries;
  return registries;
}

[[noreturn]] void IndexOutOfRange(const char* list, int index, int count) {
  throw EListError(std::string(list) + " index out of bounds (" + std::to_string(index) + "; " +
                   std::to_string(std::max(count, 0)) + " entries)");
}

}  // namespace

int RMAddInObjectCount() { return State().addIns ? int(State().addIns->size()) : -1; }

TRMAddInObjectInfo* RMGetAddInObject(int Index) {
  const int count = RMAddInObjectCount();
  // Without a list the count is -1, so every index fails here before the null list is read.
  if (Index < 0 || Index >= count) IndexOutOfRange("Add-in object list", Index, count);
  return (*State().addIns)[size_t(Index)].get();
}

void RMRegisterAddInObject(const TRMViewClass& ClassRef, const QString& ButtonBmpRes, const QString& ButtonHint,
                           TRMEditorFormClass EditorFormClass) {
  auto& list = State().addIns;
  if (!list) list = std::make_unique<std::vector<std::unique_ptr<TRMAddInObjectInfo>>>();
  auto info = std::make_unique<TRMAddInObjectInfo>();
  info->ClassRef = ClassRef;
  info->EditorFormClass = std::move(EditorFormClass);
  info->ButtonBmpRes = ButtonBmpRes;
  info->ButtonHint = ButtonHint;
  info->IsControl = false;
  list->push_back(std::move(info));
}

int RMExportFilterCount() { return -1; }
TRMExportFilter* RMGetExportFilter(int Index) { IndexOutOfRange("Export filter list", Index, -1); }
int RMAddInToolCount() { return -1; }
TRMAddInTool* RMGetAddInTool(int Index) { IndexOutOfRange("Add-in tool list", Index, -1); }

int RMFunctionLibraryCount() { return State().libraries ? int(State().libraries->size()) : 0; }

TRMFunctionLibrary* RMGetFunctionLibrary(int Index) {
  if (Index < 0 || Index >= RMFunctionLibraryCount()) return nullptr;
  return (*State().libraries)[size_t(Index)].get();
}

void RMAddFunctionLibrary(const TRMFunctionLibraryClass& ClassRef) {
  auto& list = State().libraries;
  if (!list) list = std::make_unique<std::vector<std::unique_ptr<TRMFunctionLibrary>>>();
  // The first library of a class name stays; a second one is not even created.
  for (const auto& lib : *list)
    if (lib->ClassName() == ClassRef.ClassName) return;
  list->push_back(ClassRef.Create());
}

void RMRemoveFunctionLibrary(const TRMFunctionLibraryClass& ClassRef) {
  auto& list = State().libraries;
  if (!list) return;
  for (auto it = list->begin(); it != list->end(); ++it) {
    if ((*it)->ClassName() == ClassRef.ClassName) {
      // The erase destroys the library and invalidates the iterator, so the loop must end here.
      list->erase(it);
      return;
    }
  }
}

void RMFreeRegistries() {
  State().addIns.reset();
  State().libraries.reset();
}

bool TRMFunctionLibrary::OnFunction(const QString& Name, const QVariant& p1, const QVariant& p2, const QVariant& p3,
                                    QVariant& Val) {
  // The position found selects the function, so Names needs upper-case entries in the order
  // DoFunction expects: "sum" finds "SUM".
  const int index = int(Names.indexOf(Name.toUpper()));
  if (index < 0) return false;
  DoFunction(index, p1, p2, p3, Val);
  return true;
}

void TRMFunctionLibrary::AddFunctionDesc(const QString& FuncName, quint8 Category, const QString& FuncPara,
                                         const QString& Description) {
  // The struct takes the description before the parameters, unlike this method's arguments. An
  // entry here does not make a name callable; OnFunction looks in Names.
  Descs.push_back(TRMFunctionDesc{FuncName, Category, Description, FuncPara});
}
