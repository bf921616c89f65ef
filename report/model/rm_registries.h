#pragma once
// Process-wide registries through which linked-in units extend the report
// engine: add-in object kinds, export filters, designer tools and function
// libraries. Lists are made on first registration (or first request) and
// freed when the program ends.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/exception.h"
#include "report/model/rm_engine_helpers.h"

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

// What the function catalogue lists of a function: its name, category
// (0 logic, 1 date/time, 2 math, 3 string, 4 interpreter, 5 other,
// 6 aggregate), its description ("call|explanation") and signature (one
// letter per argument: S string, N number, D date, B boolean, V any value,
// E expression).
struct TRMFunctionDesc {
  QString FuncName;
  quint8 Category = 5;
  QString Description;
  QString FuncPara;
};

// A library of functions for expressions (one instance per class). Names
// holds the upper-case names it implements; a name's index is its function
// number for DoFunction.
class TRMFunctionLibrary {
 public:
  virtual ~TRMFunctionLibrary() = default;
  virtual QString ClassName() const = 0;
  // True when the name is one of Names (any case) and DoFunction ran.
  virtual bool OnFunction(const QString& Name, const QVariant& p1, const QVariant& p2, const QVariant& p3,
                          QVariant& Val);
  virtual void DoFunction(int FNo, const QVariant& p1, const QVariant& p2, const QVariant& p3, QVariant& Val) {}
  void AddFunctionDesc(const QString& FuncName, quint8 Category, const QString& FuncPara, const QString& Description);
  QStringList Names;
  std::vector<TRMFunctionDesc> Descs;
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
