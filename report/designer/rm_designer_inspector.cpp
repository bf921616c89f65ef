// The designer's side of the object inspector: filling it with the common
// properties of the selection (or of the page) and applying what the user
// changed to the page or to every selected object.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <climits>
#include <cmath>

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

  std::vector<TRMObject*> sources;
  QStringList names;
  TRMObject* last = nullptr;
  std::vector<TRMView*> selected;
  for (int i = 0; i < page->ObjectCount(); ++i)
    if (page->Object(i)->Selected) selected.push_back(page->Object(i));
  if (selected.empty()) {
    page->RegisterProps();
    names = ShownNames(*page);
    last = page;
    sources.push_back(page);
  } else {
    for (size_t k = 0; k < selected.size(); ++k) {
      TRMView* v = selected[k];
      v->RegisterProps();
      const QStringList own = ShownNames(*v);
      if (k == 0)
        names = own;
      else
        names.removeIf([&own](const QString& N) { return !own.contains(N); });
      sources.push_back(v);
    }
    TRMView* lastView = LastSelectedView(*Surface, *page, selected);
    last = lastView;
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
  for (TRMObject* source : sources) {
    for (int i = 0; i < names.size(); ++i) {
      const TRMPropRec* rec = source->FindPropRec(names[i]);
      const quint16 kind = rec ? rec->PropKind : 0;
      QString& entry = PropertyValues[size_t(i)];
      if ((kind & rmpkEditor) && !(kind & rmpkText)) {
        entry = QLatin1Char('(') + names[i] + QLatin1Char(')');
        continue;
      }
      const QVariant v = source->GetPropValue(names[i]);
      const QString text = v.isNull() ? QString() : v.toString();
      if (entry == QLatin1String("-"))
        entry = text;
      else if (entry != text)
        entry.clear();  // the objects differ
    }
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
