#pragma once
// Process-wide registries through which linked-in units extend the report
// engine: add-in object kinds, export filters, designer tools and function
// libraries. Lists are made on first registration (or first request) and
// freed when the program ends.
#include <QString>
#include <functional>
#include <memory>

#include "platform/base/exception.h"
#include "report/engine/rm_engine_helpers.h"

class QWidget;


// A class of add-in views: its stored name and its virtual constructor.
struct TRMViewClass {
  QString ClassName;
  TRMViewFactory Create;
};

// The editor form class the designer opens for an add-in kind.
using TRMEditorFormClass = std::function<QWidget*(QWidget* Parent)>;

class TRMAddInObjectInfo {
 public:
  TRMViewClass ClassRef;
  TRMEditorFormClass EditorFormClass;
  QString ButtonBmpRes;
  QString ButtonHint;
  bool IsControl = false;
};

// -1 before the first registration.
int RMAddInObjectCount();
// EListError outside 0..count-1.
TRMAddInObjectInfo* RMGetAddInObject(int Index);
void RMRegisterAddInObject(const TRMViewClass& ClassRef, const QString& ButtonBmpRes, const QString& ButtonHint,
                           TRMEditorFormClass EditorFormClass = {});

// Export filters and designer tools: nothing in this program registers one,
// so both counts stay -1 and every index is out of range.
class TRMExportFilter;
class TRMAddInTool;
int RMExportFilterCount();
TRMExportFilter* RMGetExportFilter(int Index);
int RMAddInToolCount();
TRMAddInTool* RMGetAddInTool(int Index);

// A library of functions for expressions (one instance per class).
class TRMFunctionLibrary {
 public:
  virtual ~TRMFunctionLibrary() = default;
  virtual QString ClassName() const = 0;
};
struct TRMFunctionLibraryClass {
  QString ClassName;
  std::function<std::unique_ptr<TRMFunctionLibrary>()> Create;
};

// 0 while no library is listed.
int RMFunctionLibraryCount();
// Nil outside 0..count-1.
TRMFunctionLibrary* RMGetFunctionLibrary(int Index);
// Adds an instance unless one of the same class name is listed.
void RMAddFunctionLibrary(const TRMFunctionLibraryClass& ClassRef);
// Frees the first instance of the class; nothing when none is listed.
void RMRemoveFunctionLibrary(const TRMFunctionLibraryClass& ClassRef);

// Frees every list and entry, as at the end of the program (tests).
void RMFreeRegistries();
