/*
 * Keeps a report's named variables and aliases, loads and saves them, and turns names into values.
 * IsVariable does the binding: it translates aliases, finds the data set and field behind a name
 * and caches the pair. GetValue reads a cached field first and otherwise has the global parser
 * evaluate the variable's text, so a plain field path gives a value only after IsVariable has
 * bound it. In the variable list a leading blank marks a category, and the names after it belong
 * to that category. The list methods at the end apply the same aliases in the other direction,
 * from real names to displayed ones.
 */
#include "report/model/rm_dictionary.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>

#include "platform/base/atomic_file.h"
#include "platform/base/scoped_value.h"
#include "platform/base/stream.h"
#include "platform/core/codepage_qt.h"
#include "platform/db/data_set.h"
#include "report/expr/rm_utils.h"
#include "report/expr/rm_variant.h"
#include "report/model/rm_control_utils.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_field_paths.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_view_record.h"

// True while GetValue has the parser evaluate a variable's text.
bool RMInDictionary = false;

namespace {

constexpr qint32 kDictionaryFileVersion = 40;
constexpr int kMinEntryBytes = 6;  // two empty record strings

// The special-variable names of the old layout's kind-2 entries, by index
// (index 1 names none: the entry's own text is used).
const char* const kSpecialNames[] = {"Page#",       "",        "Date",     "Time",      "Line#",
                                     "LineThough#", "Column#", "Current#", "TotalPages"};

// A name ending in a dot has an empty suffix but still counts as having an extension, so "sales."
// is used as given while "sales" can get ".rmd" appended.
bool HasExtension(const QString& fileName) { return !QFileInfo(fileName).suffix().isEmpty() || fileName.endsWith('.'); }

// Rejects an impossible count before the loop starts. The product is computed in 64 bits, so a
// huge 32-bit count cannot wrap: 1000 entries of at least 6 bytes need 6000, and a stream with 500
// left throws.
void CheckCount(TStream& stream, qint64 count, int minBytes) {
  if (count < 0 || count * minBytes > stream.Size() - stream.Position())
    throw EReadError("Dictionary entry count " + std::to_string(count) + " exceeds the stream");
}

void ReadList(TStream& stream, TRMVariables& list) {
  const qint32 count = RMReadInt32(stream);
  CheckCount(stream, count, kMinEntryBytes);
  for (qint32 i = 0; i < count; ++i) {
    // The name is read in its own statement because C++ does not fix the order in which arguments
    // are evaluated, and the name comes before the value in the stream.
    const QString name = RMReadString(stream);
    list.SetVariable(name, RMReadString(stream));
  }
}

void WriteList(TStream& stream, const TRMVariables& list) {
  RMWriteInt32(stream, list.Count());
  for (int i = 0; i < list.Count(); ++i) {
    RMWriteString(stream, list.GetName(i));
    RMWriteString(stream, endo::report::ToText(list.GetValue(i)));
  }
}

// One length byte and that many code-page bytes.
QString ReadShortString(TStream& stream) {
  const quint8 n = RMReadByte(stream);
  QByteArray bytes(n, '\0');
  stream.ReadBuffer(bytes.data(), n);
  return endo::codepage::FromGb(bytes);
}

QString TextOf(const QVariant& v) { return v.isNull() ? QString() : endo::report::ToText(v); }

int IndexOfAlias(const TRMVariables& list, const QString& alias) {
  for (int i = 0; i < list.Count(); ++i)
    if (TextOf(list.GetValue(i)).compare(alias, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// Position of the last "." outside double quotes, -1 when none.
int LastUnquotedDot(const QString& text) {
  // For DB."a.b" the result is 2: the dot inside the quotes is skipped, so a field name may itself
  // contain dots.
  bool quoted = false;
  int dot = -1;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == u'"')
      quoted = !quoted;
    else if (text[i] == u'.' && !quoted)
      dot = i;
  }
  return dot;
}

// The lists show names by alias when FieldAliases / DataSourceAliases list
// them; with a non-empty alias list only listed names remain.
void FilterByAliases(QStringList& names, const TRMVariables& aliases) {
  if (aliases.Count() == 0) return;
  QStringList kept;
  for (const QString& n : names) {
    const int i = aliases.IndexOf(n);
    if (i < 0) continue;
    const QString alias = TextOf(aliases.GetValue(i));
    kept.append(alias.isEmpty() ? n : alias);
  }
  names = kept;
}

QObject* ReportOwner() { return RMActiveReportOwner; }

// A name with a form ("Form1.ADOQuery1") is found among the forms also when
// the report has no owner (a designer opened on its own), as the data-set
// list names it.
TDataSet* FindDataSetByName(const QString& name) {
  if (name.isEmpty()) return nullptr;
  // An unknown class counts as "not found" here, and so does a component that is no TDataSet, for
  // which the cast gives null. Other exceptions pass through.
  try {
    return qobject_cast<TDataSet*>(RMFindComponentByPath(ReportOwner(), name));
  } catch (const EClassNotFound&) {
    return nullptr;
  }
}

}  // namespace

void TRMDataDictionary::Clear() {
  Variables.Clear();
  FieldAliases.Clear();
  DataSourceAliases.Clear();
}

void TRMDataDictionary::AddCache(const QString& Name, TDataSet* DataSet, const QString& FieldName) {
  // Keys are upper-cased, which makes the lookup in FindCache independent of case.
  cache_.insert(Name.toUpper(), TRMCacheItem{DataSet, FieldName});
}

// Tries the recent items, then the exact spelling, then the upper-cased name, and stores a hit for
// the quicker steps. Those hold pointers into cache_, so its items must stay at their addresses as
// long as they are held. A miss is not remembered, so a name added later is still found.
const TRMDataDictionary::TRMCacheItem* TRMDataDictionary::FindCache(const QString& Name) const {
  if (const TRMCacheItem* const* recent = recentItems_.Find(Name)) return *recent;
  // Names come back spelled as before on every record: found as spelled
  // first, without upper-casing them again.
  if (const auto exact = exactCache_.constFind(Name); exact != exactCache_.constEnd())
    return recentItems_.Put(Name, exact.value());
  const auto it = cache_.constFind(Name.toUpper());
  if (it == cache_.constEnd()) return nullptr;
  exactCache_.insert(Name, &it.value());
  return recentItems_.Put(Name, &it.value());
}

void TRMDataDictionary::LoadFromStream(TStream& Stream) {
  Clear();
  // StreamVersion must be set by the caller beforehand, since it selects the layout: negative
  // means the old one, 0 to 30 starts directly with the lists, and above 30 a word comes first and
  // is discarded.
  if (StreamVersion < 0) {
    ReadOldLayout(Stream);
  } else {
    if (StreamVersion > 30) RMReadWord(Stream);
    ReadList(Stream, Variables);
    ReadList(Stream, FieldAliases);
    ReadList(Stream, DataSourceAliases);
  }
  // Older convention: variables began with a blank and categories did not.
  if (Variables.Count() > 0 && !Variables.GetName(0).isEmpty() && !Variables.GetName(0).startsWith(u' ')) {
    // The first name decides for the whole list. Category "Sales" with variable " Total" becomes "
    // Sales" and "Total"; empty names stay as they are. Lists from ReadOldLayout arrive in the
    // older form and depend on this swap.
    for (int i = 0; i < Variables.Count(); ++i) {
      const QString name = Variables.GetName(i);
      if (name.startsWith(u' '))
        Variables.SetName(i, name.mid(1));
      else if (!name.isEmpty())
        Variables.SetName(i, u' ' + name);
    }
  }
  if (StreamVersion >= 0 && StreamVersion < 30) {
    // Entries without an alias are removed unless they name a field; a kept one hides that field
    // in GetFieldList. Both loops run backwards so that a deletion does not shift entries still to
    // be visited.
    for (int i = FieldAliases.Count() - 1; i >= 0; --i) {
      if (!TextOf(FieldAliases.GetValue(i)).isEmpty()) continue;
      TDataSet* ds = RMCurrentDBDataSet();
      QString field;
      RMSplitFieldPath(FieldAliases.GetName(i), ds, field);
      if (!ds || field.isEmpty()) FieldAliases.Delete(i);
    }
    for (int i = DataSourceAliases.Count() - 1; i >= 0; --i)
      if (TextOf(DataSourceAliases.GetValue(i)).isEmpty()) DataSourceAliases.Delete(i);
  }
}

// Old layout: int32 entry count; per entry a kind byte, an int32 index and
// three short strings A, B, C. The value is, for kind 2, B when the index is
// 1, else the special variable with that index; for kind 1 A + '."' + B +
// '"'; otherwise empty. Then a memo list of category lines (no leading
// blank) and variable lines (leading blank) whose values are the entries
// named by them.
void TRMDataDictionary::ReadOldLayout(TStream& Stream) {
  const qint32 count = RMReadInt32(Stream);
  // The smallest entry takes 8 bytes: one for the kind, four for the index and one length byte for
  // each of three empty strings.
  CheckCount(Stream, count, 8);
  TRMVariables values;
  for (qint32 i = 0; i < count; ++i) {
    const quint8 kind = RMReadByte(Stream);
    const qint32 index = RMReadInt32(Stream);
    const QString a = ReadShortString(Stream);
    const QString b = ReadShortString(Stream);
    const QString c = ReadShortString(Stream);
    QString value;
    if (kind == 2) {
      if (index == 1)
        value = b;
      else if (index >= 0 && index < qint32(std::size(kSpecialNames)))
        value = QString::fromLatin1(kSpecialNames[index]);
    } else if (kind == 1) {
      value = a + QStringLiteral(".\"") + b + u'"';
    }
    // The key gets a leading blank so that the variable lines of the memo, which carry one too,
    // can be looked up below unchanged.
    values.SetVariable(u' ' + c, value);
  }
  QStringList lines;
  RMReadMemoByVersion(Stream, lines);
  for (const QString& line : lines) {
    if (!line.startsWith(u' ')) {
      Variables.SetVariable(line, QString());
    } else {
      // A variable line without a matching entry is kept, with an empty value.
      const int k = values.IndexOf(line);
      Variables.SetVariable(line, k >= 0 ? values.GetValue(k) : QVariant(QString()));
    }
  }
}

void TRMDataDictionary::SaveToStream(TStream& Stream) const {
  // This word is the one LoadFromStream discards for versions above 30, so the data must be read
  // back with such a version; SaveToFile records 40.
  RMWriteWord(Stream, 1);
  WriteList(Stream, Variables);
  WriteList(Stream, FieldAliases);
  WriteList(Stream, DataSourceAliases);
}

void TRMDataDictionary::LoadFromFile(const QString& FileName) {
  QString name = FileName;
  // The name is tried as given first: "sales" becomes "sales.rmd" only if no file called "sales"
  // exists.
  if (!QFileInfo::exists(name) && !HasExtension(name)) name += QStringLiteral(".rmd");
  TFileStream file(name.toStdString(), fmOpenRead | fmShareDenyWrite);
  // Everything is read into a separate dictionary, so an exception in a damaged file leaves this
  // one unchanged.
  TRMDataDictionary fresh;
  fresh.StreamVersion = RMReadInt32(file);
  {
    // The scoped version is a single byte, so a negative number becomes 0 here, while
    // fresh.StreamVersion keeps its sign and still selects the old layout.
    endo::report::ScopedStreamVersion version(quint8(std::clamp(fresh.StreamVersion, 0, 255)));
    fresh.LoadFromStream(file);
  }
  StreamVersion = fresh.StreamVersion;
  Variables.Assign(fresh.Variables);
  FieldAliases.Assign(fresh.FieldAliases);
  DataSourceAliases.Assign(fresh.DataSourceAliases);
}

void TRMDataDictionary::SaveToFile(const QString& FileName) const {
  QString name = FileName;
  if (!HasExtension(name)) name += QStringLiteral(".rmd");
  // The content is completed in memory before the file is touched, so an error while writing the
  // lists leaves an existing file intact.
  TMemoryStream bytes;
  RMStreamVersion = 40;
  RMWriteInt32(bytes, kDictionaryFileVersion);
  SaveToStream(bytes);
  endo::WriteFileAtomically(name.toStdString(),
                            std::string_view(reinterpret_cast<const char*>(bytes.Memory()), size_t(bytes.Size())));
}

bool TRMDataDictionary::ResolveField(const QString& Name, const QString& Text) {
  TDataSet* ds = RMCurrentDBDataSet();
  QString field;
  RMSplitFieldPath(Text, ds, field);
  if (!ds || field.isEmpty()) return false;
  // Whether the field exists is not checked here; CachedValue looks it up on the first read.
  AddCache(Name, ds, field);
  return true;
}

// More than a test: a name that leads to a field is also bound in the cache, which GetValue relies
// on.
bool TRMDataDictionary::IsVariable(const QString& Name) {
  if (FindCache(Name)) return true;
  const int v = Variables.IndexOf(Name);
  if (v >= 0) {
    const QVariant value = Variables.GetValue(v);
    // A value with a dot may be a field path. If it resolves, GetValue reads the field directly
    // instead of calling the parser; if not, the name is still a variable.
    if (!value.isNull() && TextOf(value).contains(u'.')) ResolveField(Name, TextOf(value));
    return true;
  }
  QString text = Name;
  const int dot = LastUnquotedDot(Name);
  // Translates both halves of a path. With the aliases Customer = Clients and Customer.Name =
  // Title, the name Clients.Title turns into Customer."Name".
  if (dot >= 0) {
    QString dataSet = Name.left(dot);
    QString field = RMUnquote(Name.mid(dot + 1));
    const QString real = AliasToRealName(dataSet);
    if (real != dataSet) dataSet = real;
    for (int i = 0; i < FieldAliases.Count(); ++i) {
      const QString entry = FieldAliases.GetName(i);
      if (TextOf(FieldAliases.GetValue(i)).compare(field, Qt::CaseInsensitive) == 0 &&
          entry.startsWith(dataSet, Qt::CaseInsensitive)) {
        const int d = LastUnquotedDot(entry);
        field = RMUnquote(entry.mid(d + 1));
        break;
      }
    }
    text = dataSet + QStringLiteral(".\"") + field + u'"';
  }
  // The pair is cached under the name as the caller wrote it, so the alias translation is not
  // repeated for it.
  return ResolveField(Name, text);
}

// The result tells whether the name is bound, not whether it has a value: with a null data set or
// an unknown field it is true and Value is left invalid.
bool TRMDataDictionary::CachedValue(const QString& Name, QVariant& Value) {
  const TRMCacheItem* item = FindCache(Name);
  if (!item) return false;
  Value = QVariant();
  TDataSet* ds = item->DataSet;
  if (!ds) return true;
  if (!ds->Active()) ds->Open();
  // The field is looked up once and kept in the item; a failed lookup is tried again on the next
  // read.
  if (!item->Field) item->Field = ds->FindField(item->FieldName);
  if (TField* field = item->Field) RMGetFieldValue(field, Value);
  return true;
}

QVariant TRMDataDictionary::GetValue(const QString& Name) {
  if (QVariant cached; CachedValue(Name, cached)) return cached;
  const int v = Variables.IndexOf(Name);
  if (v < 0) return {};
  const QVariant global = RMGlobalVariables()->GetVariable(Name);
  // A global variable of the same name takes precedence over the dictionary's text, but only for
  // names the dictionary lists, as others have returned above.
  if (RMGlobalVariables()->IndexOf(Name) >= 0) return global;
  const QVariant value = Variables.GetValue(v);
  const QString text = TextOf(value);
  if (text.isEmpty()) return value;
  const QString key = Name.toUpper();
  // With A defined through B and B through A, the keys A and B are both held when A is asked for
  // again, and the exception ends what would be endless recursion.
  if (evaluating_.contains(key))
    throw EDictionaryCycle("变量 \"" + Variables.GetName(v).toStdString() + "\" 的表达式引用了它自己");
  evaluating_.insert(key);
  // Removes the key on an exception too; otherwise the next read of this variable would be taken
  // for a cycle.
  const auto done = qScopeGuard([this, &key] { evaluating_.remove(key); });
  const endo::ScopedValue inDictionary(RMInDictionary, true);
  return RMGlobalParser()->Evaluate(text);
}

bool TRMDataDictionary::IsDataSetAllowed(const QString& Name) const {
  for (const QString& entry : DisabledDatasets) {
    // A trailing asterisk bars by prefix: "Tmp*" excludes "TmpOrders", and "*" alone excludes
    // every name.
    if (entry.endsWith(u'*') && Name.startsWith(entry.left(entry.size() - 1))) return false;
    if (entry.compare(Name, Qt::CaseInsensitive) == 0) return false;
  }
  return true;
}

QString TRMDataDictionary::AliasToRealName(const QString& Text) const {
  const int i = IndexOfAlias(FieldAliases, Text);
  // Unlisted text comes back unchanged, so callers can pass a real name as well as an alias.
  return i >= 0 ? FieldAliases.GetName(i) : Text;
}

QString TRMDataDictionary::AliasToDataSourceName(const QString& Text) const {
  const int i = IndexOfAlias(DataSourceAliases, Text);
  return i >= 0 ? DataSourceAliases.GetName(i) : Text;
}

QString TRMDataDictionary::AliasToFieldName(const QString& Text) const {
  const QString real = AliasToRealName(Text);
  const int dot = int(real.lastIndexOf(u'.'));
  return dot >= 0 ? real.mid(dot + 1) : real;
}

QString TRMDataDictionary::GetAliasName(const QString& Name) const {
  const int f = FieldAliases.IndexOf(Name);
  // A field entry with an empty alias does not end the search; the data source aliases are
  // consulted next.
  if (f >= 0 && !TextOf(FieldAliases.GetValue(f)).isEmpty()) return TextOf(FieldAliases.GetValue(f));
  const int d = DataSourceAliases.IndexOf(Name);
  if (d >= 0) return TextOf(DataSourceAliases.GetValue(d));
  return Name;
}

void TRMDataDictionary::GetDataSetList(QStringList& List) const {
  QStringList names;
  RMGetComponentNames(ReportOwner(), &TDataSet::staticMetaObject, names);
  // Disabled names are removed while the list still holds real names, before aliases replace them.
  // Sorting comes last, so the order follows the displayed text.
  names.erase(std::remove_if(names.begin(), names.end(), [this](const QString& n) { return !IsDataSetAllowed(n); }),
              names.end());
  FilterByAliases(names, FieldAliases);
  names.sort();
  List = names;
}

void TRMDataDictionary::GetFieldList(const QString& DataSetName, QStringList& List) const {
  QString name = DataSetName;
  TDataSet* ds = FindDataSetByName(name);
  if (!ds) {
    // From here on name holds the real name, because the alias keys below are built from it.
    name = AliasToRealName(DataSetName);
    ds = FindDataSetByName(name);
  }
  QStringList fields;
  if (ds) RMGetColumnNames(ds, fields);
  QStringList result;
  for (const QString& f : fields) {
    // Unlike in FilterByAliases, a field without an entry stays visible under its own name, and an
    // entry with an empty alias hides it.
    const int i = FieldAliases.IndexOf(name + u'.' + f);
    if (i < 0) {
      result.append(f);
    } else if (const QString alias = TextOf(FieldAliases.GetValue(i)); !alias.isEmpty()) {
      result.append(alias);
    }
  }
  List = result;
}

void TRMDataDictionary::GetBandDataSourceList(QStringList& List) const {
  QStringList names;
  RMGetComponentNames(ReportOwner(), &TRMDataset::staticMetaObject, names);
  FilterByAliases(names, DataSourceAliases);
  names.sort();
  List = names;
}

void TRMDataDictionary::GetCategoryList(QStringList& List) const {
  List.clear();
  for (int i = 0; i < Variables.Count(); ++i)
    if (Variables.GetName(i).startsWith(u' ')) List.append(Variables.GetName(i).mid(1));
}

void TRMDataDictionary::GetVariableList(const QString& Category, QStringList& List) const {
  List.clear();
  const QString header = u' ' + Category;
  int i = 0;
  while (i < Variables.Count() && Variables.GetName(i).compare(header, Qt::CaseInsensitive) != 0) ++i;
  // The increment steps past the category line. For " Sales", "Total", "Tax", " Misc" the category
  // Sales gives Total and Tax. An unknown category leaves i at the end of the list, so the result
  // is empty.
  for (++i; i < Variables.Count(); ++i) {
    const QString n = Variables.GetName(i);
    if (n.isEmpty() || n.startsWith(u' ')) break;
    List.append(n);
  }
}
