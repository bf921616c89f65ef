#pragma once
// TRMDataDictionary: the data dictionary every report template carries.
// Named report variables grouped in categories, aliases for data sets and
// their fields, aliases for the report's data sources, and a cache of the
// data fields names have been resolved to.
//
// Stream (at the end of a template, after tag 252):
//   u16 1; then Variables, FieldAliases, DataSourceAliases, each an int32
//   entry count and per entry two record strings, name and value.
// File (".rmd"): int32 40, then the stream.
// The old layout (after tag 254) is described at its reader.
//
// Variables convention: a name beginning with a blank is a category (the
// text after the blank); the entries after it up to the next category or
// an empty name are its variables. A variable's value is an expression.
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "platform/base/exception.h"
#include "report/expr/rm_identity_cache.h"
#include "report/expr/rm_variables.h"

class TDataSet;
class TField;
class TStream;

// A dictionary variable whose expression leads back to itself.
class EDictionaryCycle : public Exception {
 public:
  using Exception::Exception;
};

class TRMDataDictionary {
 public:
  TRMDataDictionary() = default;
  TRMDataDictionary(const TRMDataDictionary&) = delete;
  TRMDataDictionary& operator=(const TRMDataDictionary&) = delete;
  struct TRMCacheItem {
    QPointer<TDataSet> DataSet;
    QString FieldName;
    // Found on first use; a data set keeps its field objects as long as it
    // lives (across Close and Open).
    mutable TField* Field = nullptr;
  };

  // Version of the stream being read: the template's version, -1 for the
  // old layout, or the ".rmd" file's first int32.
  qint32 StreamVersion = 40;
  TRMVariables Variables;
  TRMVariables FieldAliases;
  TRMVariables DataSourceAliases;
  // Data-set names kept out of the lists; an entry ending in "*" is a prefix.
  QStringList DisabledDatasets;

  // Clears the three lists (not the cache, not DisabledDatasets).
  void Clear();
  void ClearCache() {
    cache_.clear();
    exactCache_.clear();
    recentItems_.Clear();
  }
  void AddCache(const QString& Name, TDataSet* DataSet, const QString& FieldName);
  const TRMCacheItem* FindCache(const QString& Name) const;

  // Reading raises EReadError on a damaged stream; the lists are then
  // empty or partly filled, so callers read into a fresh dictionary.
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;
  // ".rmd" is appended when no file of that name exists and the name has no
  // extension. EFOpenError for a missing file; a damaged file raises and
  // leaves this dictionary unchanged.
  void LoadFromFile(const QString& FileName);
  // ".rmd" is appended when the name has no extension; written through a
  // temporary file renamed over the target.
  void SaveToFile(const QString& FileName) const;

  // True for a dictionary variable or a name that resolves to a data field
  // (which is then cached).
  bool IsVariable(const QString& Name);
  // The value of a cached field or of a variable; Null otherwise.
  // EDictionaryCycle when a variable's expression leads back to itself.
  QVariant GetValue(const QString& Name);
  // GetValue for a name already in the field cache; false, with Value
  // untouched, for any other name.
  bool CachedValue(const QString& Name, QVariant& Value);

  bool IsDataSetAllowed(const QString& Name) const;
  QString AliasToRealName(const QString& Text) const;
  QString AliasToDataSourceName(const QString& Text) const;
  QString AliasToFieldName(const QString& Text) const;
  QString GetAliasName(const QString& Name) const;

  void GetDataSetList(QStringList& List) const;
  void GetFieldList(const QString& DataSetName, QStringList& List) const;
  void GetBandDataSourceList(QStringList& List) const;
  void GetCategoryList(QStringList& List) const;
  void GetVariableList(const QString& Category, QStringList& List) const;

 private:
  void ReadOldLayout(TStream& Stream);
  // Resolves Text against the current default data set and caches it under
  // Name; false when no field results.
  bool ResolveField(const QString& Name, const QString& Text);
  QMap<QString, TRMCacheItem> cache_;  // keyed by the upper-case name
  // Items of cache_ by the names they were found under. The items stay where
  // they are until ClearCache (cache_ is never shared: the dictionary is not
  // copied).
  mutable QHash<QString, const TRMCacheItem*> exactCache_;
  QSet<QString> evaluating_;  // upper-case names being evaluated
  // Items of cache_ by the very strings they were last asked for with: a
  // report asks for the same names row after row.
  mutable TRMIdentityCache<const TRMCacheItem*> recentItems_;
};

// Set while a dictionary variable's expression is evaluated: names nothing
// resolves then evaluate to their own text.
extern bool RMInDictionary;
