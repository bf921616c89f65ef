// The designer's side of the object inspector: filling it with the common
// properties of the selection (or of the page) and applying what the user
// changed to the page or to every selected object.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <climits>
#include <cmath>
#include <optional>

#include "platform/base/exception.h"
#include "platform/base/scoped_value.h"
#include "platform/core/format_settings.h"
#include "platform/core/message_box.h"
#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_fields_form.h"
#include "report/designer/rm_insp_form.h"
#include "report/expr/rm_library.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_report.h"

namespace {

constexpr double kMillimetresPerInch = 0.03937;  // inches per millimetre, as the status bar converts
constexpr int kBandTypeCode = 2;
const QString kPagePrefix = QStringLiteral("Page");

// The shown properties (kind not 0) of an object whose list is registered.
QStringList ShownNames(const TRMObject& Object) {
  QStringList out;
  for (int i = 0; i < Object.PropCount(); ++i)
    if (Object.Prop(i).PropKind != 0) out.append(Object.Prop(i).Name);
  return out;
}

// The text a row shows for a value read from an object.
QString ShownText(const QVariant& V) { return V.isNull() ? QString() : V.toString(); }

// Whether two values read from objects show the same text, compared as
// values where their types allow it (a double by its bits, so that 0 and
// -0, shown differently, differ and any two NaN agree).
bool SameText(const QVariant& A, const QVariant& B) {
  const int type = A.typeId();
  if (type == B.typeId() && !A.isNull() && !B.isNull()) {
    switch (type) {
      case QMetaType::LongLong:
        return A.toLongLong() == B.toLongLong();
      case QMetaType::Int:
        return A.toInt() == B.toInt();
      case QMetaType::Bool:
        return A.toBool() == B.toBool();
      case QMetaType::QString:
        return A.toString() == B.toString();
      case QMetaType::Double: {
        const double a = A.toDouble(), b = B.toDouble();
        return (a == b && std::signbit(a) == std::signbit(b)) || (std::isnan(a) && std::isnan(b));
      }
      default:
        break;
    }
  }
  return ShownText(A) == ShownText(B);
}

// The value of one inspector row over the selected objects, in their
// order: "-" before the first, then the first value read, or a text set
// (an editor's name); blank once two differ. A value is kept as read and
// made text once, when the row is shown.
class RowValue {
 public:
  void SetText(const QString& Text) {
    text_ = Text;
    value_.reset();
  }
  void Meet(const QVariant& Value) {
    if (IsDash())
      value_ = Value;
    else if (value_ ? !SameText(*value_, Value) : text_ != ShownText(Value))
      SetText(QString());
  }
  bool Blank() const { return !value_ && text_.isEmpty(); }
  QString Text() const { return value_ ? ShownText(*value_) : text_; }

 private:
  bool IsDash() const {
    if (!value_) return text_ == QLatin1String("-");
    switch (value_->typeId()) {
      case QMetaType::LongLong:
      case QMetaType::Int:
      case QMetaType::Bool:
      case QMetaType::Double:
        return false;
      case QMetaType::QString:
        return value_->toString() == QLatin1String("-");
      default:
        return ShownText(*value_) == QLatin1String("-");
    }
  }

  QString text_ = QStringLiteral("-");
  std::optional<QVariant> value_;
};

bool IsLength(const QString& Name, std::initializer_list<const char*> Names) {
  for (const char* n : Names)
    if (Name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return true;
  return false;
}

// A length typed in the inspector, in pixels; a value that no 32-bit
// coordinate holds is refused like text that is no number.
QVariant CheckedPixels(double Pixels, const QString& Text) {
  if (!std::isfinite(Pixels) || Pixels > INT_MAX || Pixels < INT_MIN)
    throw EConvertError("'" + Text.toStdString() + "' is not a valid integer value");
  return Pixels;
}

// The last selected object: the one the surface noted, else the last of
// Selected (in list order).
TRMView* LastSelectedView(const TRMDesignerPage& Surface, TRMPage& Page, const std::vector<TRMView*>& Selected) {
  const int lastIndex = Surface.IndexOfLastSelected();
  return lastIndex >= 0 ? Page.Object(lastIndex) : Selected.back();
}

}  // namespace

double TRMDesignerForm::PixelsToUnits(double Pixels) const {
  if (Units == 0) return Pixels;
  const double mm = RMConvertToUnits(1, Pixels) / 10;
  return Units == 1 ? mm : mm * kMillimetresPerInch;
}

double TRMDesignerForm::UnitsToPixels(double Value) const {
  if (Units == 0) return Value;
  if (Units == 1) return RMConvertFromUnits(1, Value * 10);
  return RMConvertFromUnits(1, Value * 10) / kMillimetresPerInch;
}

void TRMDesignerForm::ShowInspectedObject() {
  if (!Inspector) return;
  Inspector->ObjectName.clear();
  Inspector->CurrentObject = nullptr;
  TRMPage* page = CurrentPage();
  if (!page) return;
  std::vector<TRMView*> selected;
  for (int i = 0; i < page->ObjectCount() && selected.size() < 2; ++i)
    if (page->Object(i)->Selected) selected.push_back(page->Object(i));
  if (selected.empty()) {
    Inspector->CurrentObject = page;
    Inspector->ObjectName = kPagePrefix + QString::number(CurrentPageIndex + 1);
  } else if (selected.size() == 1) {
    TRMView* last = LastSelectedView(*Surface, *page, selected);
    Inspector->ObjectName = last->Name;
    Inspector->CurrentObject = last;
  }
}

void TRMDesignerForm::RefillInspector() {
  if (InspectorRefreshSuppressed || !Inspector) return;
  Inspector->RowsFilled();
  Inspector->ClearProperties();
  ShowInspectedObject();
  TRMPage* page = CurrentPage();
  if (!page) return;

  QStringList names;
  TRMObject* last = nullptr;
  std::vector<TRMObject*> sources;
  // The property list of each kind among the sources, registered on one
  // object of the kind (the last selected one for its own kind: its rows'
  // editors and choices are the ones shown); sourceList holds the index of
  // each source's list.
  std::vector<TRMObject*> lists;
  std::vector<size_t> sourceList;
  std::vector<TRMView*> selected;
  for (int i = 0; i < page->ObjectCount(); ++i)
    if (page->Object(i)->Selected) selected.push_back(page->Object(i));
  if (selected.empty()) {
    page->RegisterProps();
    names = ShownNames(*page);
    last = page;
    sources.push_back(page);
    lists.push_back(page);
    sourceList.push_back(0);
  } else {
    TRMView* lastView = LastSelectedView(*Surface, *page, selected);
    last = lastView;
    const QString lastKey = lastView->PropListKey();
    QStringList keys;
    sourceList.reserve(selected.size());
    for (TRMView* v : selected) {
      const QString key = v->PropListKey();
      qsizetype at = keys.indexOf(key);
      if (at < 0) {
        at = keys.size();
        keys.append(key);
        lists.push_back(key == lastKey ? lastView : v);
      }
      sources.push_back(v);
      sourceList.push_back(size_t(at));
    }
    for (size_t k = 0; k < lists.size(); ++k) {
      lists[k]->RegisterProps();
      const QStringList own = ShownNames(*lists[k]);
      if (k == 0)
        names = own;
      else
        names.removeIf([&own](const QString& N) { return !own.contains(N); });
    }
    if (selected.size() >= 2) {
      names.removeIf([lastView](const QString& N) {
        const TRMPropRec* rec = lastView->FindPropRec(N);
        return !rec || (rec->PropKind & rmpkSingleSelection);
      });
    }
  }
  names.sort();
  // One value entry per row: a longer common list is cut.
  if (names.size() > kPropertyValueCount) names = names.mid(0, kPropertyValueCount);

  for (QString& value : PropertyValues) value = QStringLiteral("-");
  std::vector<bool> editorOnly(lists.size());
  for (int i = 0; i < names.size(); ++i) {
    // A property shown by its editor alone is named, not read.
    bool anyEditorOnly = false;
    for (size_t k = 0; k < lists.size(); ++k) {
      const TRMPropRec* rec = lists[k]->FindPropRec(names[i]);
      const quint16 kind = rec ? rec->PropKind : 0;
      editorOnly[k] = (kind & rmpkEditor) && !(kind & rmpkText);
      anyEditorOnly = anyEditorOnly || editorOnly[k];
    }
    const QString editorText = QLatin1Char('(') + names[i] + QLatin1Char(')');
    // The property's name as the objects look it up, made once for the row.
    const QString lookup = names[i].toUpper();
    RowValue entry;
    for (size_t s = 0; s < sources.size(); ++s) {
      if (editorOnly[sourceList[s]]) {
        entry.SetText(editorText);
        continue;
      }
      entry.Meet(sources[s]->GetPropValue(lookup));
      // Objects that differ leave the row blank whatever the rest hold.
      if (entry.Blank() && !anyEditorOnly) break;
    }
    PropertyValues[size_t(i)] = entry.Text();
  }

  const bool convert = Units != 0 && page->Type == ptReport;
  for (int i = 0; i < names.size(); ++i) {
    const TRMPropRec* rec = last->FindPropRec(names[i]);
    if (!rec) continue;
    QString value = PropertyValues[size_t(i)];
    quint16 kind = rec->PropKind;
    if ((kind & rmpkPageUnits) && !(kind & rmpkEditor) && !value.isEmpty()) {
      bool ok = false;
      const double pixels = value.toDouble(&ok);
      if (ok) {
        if (convert) {
          value = endo::formats::FormatFixed(PixelsToUnits(pixels), 4, 2);
        } else if (std::abs(pixels) < 10000) {
          value = QString::number(pixels, 'g', 4);
        } else {
          // Four digits would show a large coordinate in exponent form.
          value = QString::number(qint64(std::nearbyint(pixels)));
        }
      }
    }
    if (kind == rmpkPageUnits) kind |= convert ? rmpkFloat : rmpkInteger;
    std::shared_ptr<QStringList> itemNames;
    if (rec->EnumNames) itemNames = std::make_shared<QStringList>(*rec->EnumNames);
    Inspector->AddProperty(names[i], value, rec->Editor, rec->EnumValues, std::move(itemNames), kind);
  }
}

void TRMDesignerForm::ApplyPropertyChange(int Row) {
  auto refresh = [this] {
    RefillInspector();
    if (Inspector) Inspector->Refresh();
    Surface->RedrawAll();
    Surface->update();
    RefreshPageTabs();
    StatusBar1->update();
    PBox1->update();
    if (InsFieldsWindow) InsFieldsWindow->RefreshLists();
    // The toolbars and the status bar show the changed font, frame or name.
    ShowSelectionInToolbars();
    ShowSelectedName();
  };
  try {
    TRMPage* page = CurrentPage();
    TRMReport* report = Report();
    if (!page || !report || !Inspector) return;
    const QString name = Inspector->RowName(Row);
    const quint16 kind = Inspector->RowKind(Row);
    const QString text = Inspector->Properties[size_t(Row)].second->ValueText;
    QVariant value = Inspector->RowValue(Row);
    const bool convert = (kind & rmpkPageUnits) && Units != 0 && page->Type == ptReport;
    if (kind & rmpkPageUnits) value = CheckedPixels(convert ? UnitsToPixels(value.toDouble()) : value.toDouble(), text);
    bool anySelected = false;
    for (int i = 0; i < page->ObjectCount() && !anySelected; ++i) anySelected = page->Object(i)->Selected;

    if (!anySelected) {
      const bool typeChange = name.compare(QLatin1String("Type"), Qt::CaseInsensitive) == 0;
      if (typeChange && page->ObjectCount() > 0) {
        if (endo::MessageBox(this, RMLocalizedString(47436), RMLocalizedString(47437), MB_YESNO | MB_ICONWARNING) !=
            IDYES) {
          refresh();
          return;
        }
        Surface->UnselectAll();
        SelectionAnchor = nullptr;
        page->Clear();
        SelectionCount = 0;
      }
      page->SetPropValue(name, value);
      SetModified(true);
      page->ChangePaper(page->Size, page->PaperWidth, page->PaperHeight, page->Orientation, page->Bin);
      {
        const endo::ScopedValue suppressed(InspectorRefreshSuppressed, typeChange ? InspectorRefreshSuppressed : true);
        SetCurrentPage(CurrentPageIndex);
      }
    } else {
      RecordUndo(rmukModify);
      const bool rename = name.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0;
      const bool move = IsLength(name, {"Left", "Top"}), size = IsLength(name, {"Width", "Height"});
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TRMView* v = page->Object(i);
        if (!v->Selected) continue;
        if (rename) {
          const QString newName = value.toString();
          // A blank name is refused like one already used.
          if (newName.trimmed().isEmpty() || report->FindObject(newName) || (v->Restrictions & rmrDontModify)) continue;
          for (int k = 0; k < page->ObjectCount(); ++k) {
            TRMView* other = page->Object(k);
            if (other->TypeCode != kBandTypeCode) continue;
            auto* band = static_cast<TRMBandView*>(other);
            if (band->ChildBand == v->Name) band->ChildBand = newName;
          }
          v->SetPropValue(QStringLiteral("Name"), newName);
          continue;
        }
        if ((move && (v->Restrictions & rmrDontMove)) || (size && (v->Restrictions & rmrDontSize))) continue;
        v->SetPropValue(name, value);
      }
    }
  } catch (...) {
    // The inspector and the page show what is stored also when the value
    // was refused; the error goes on to the application's handler.
    refresh();
    throw;
  }
  refresh();
}
