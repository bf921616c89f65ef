/*
 * Collects component names from open windows, recolours and enables controls, and reads bitmaps,
 * localized texts and the resolution of stored graphics. Name collection walks the container list
 * built here, so the order of that list decides under which container a shared component appears.
 * The enabling functions change a control's palette as well as its state. Nothing is kept between
 * calls: results go into the arguments, the return value or the widgets themselves.
 */
#include "report/model/rm_control_utils.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <cmath>
#include <set>

#include "platform/core/application.h"
#include "platform/core/color.h"
#include "report/model/rm_globals.h"

// --- components -------------------------------------------------------------------

std::vector<QObject*> RMFormsAndDataModules() {
  // The vector keeps the order and the set drops repeats: a form that is also a top-level widget
  // stays at the place where it was first met.
  std::vector<QObject*> out;
  std::set<QObject*> seen;
  auto add = [&](QObject* o) {
    if (o && seen.insert(o).second) out.push_back(o);
  };
  for (QWidget* form : endo::Application()->Forms()) add(form);
  for (QWidget* w : QApplication::topLevelWidgets()) add(w);
  if (QCoreApplication* app = QCoreApplication::instance())
    for (QObject* o : app->children())
      if (!o->isWidgetType()) add(o);
  return out;
}

void RMGetComponentNames(QObject* Owner, const QMetaObject* ClassRef, QStringList& List, QObject* Skip) {
  List.clear();
  if (!ClassRef) return;
  // The search in a container goes to any depth, so a form nested in another is reached twice; the
  // first container to reach a component gives it its name.
  std::set<QObject*> listed;
  auto take = [&](QObject* container, const QString& prefix) {
    if (!container) return;
    for (QObject* o : container->findChildren<QObject*>()) {
      if (o == Skip || o->objectName().isEmpty() || !o->metaObject()->inherits(ClassRef)) continue;
      if (!listed.insert(o).second) continue;
      List.append(prefix + o->objectName());
    }
  };
  // The owner's own components first, so that they keep their plain names
  // even when the owner itself sits inside another form.
  take(Owner, QString());
  for (QObject* c : RMFormsAndDataModules()) {
    // Owner has been searched already, and a container without a name could give no prefix. An
    // Edit1 inside Form2 is listed as "Form2.Edit1".
    if (c == Owner || c->objectName().isEmpty()) continue;
    take(c, c->objectName() + u'.');
  }
}

// --- controls ---------------------------------------------------------------------

namespace {

void SetColorRole(QWidget* w, QPalette::ColorRole role, TColor color) {
  QPalette p = w->palette();
  p.setColor(role, endo::ColorToQColor(color));
  w->setPalette(p);
}

// The colour of a control: the field of an edit, the face of anything else.
void SetControlColor(QWidget* w, TColor color) {
  QPalette p = w->palette();
  // Both roles are set because an edit paints its field with Base while a plain control paints its
  // face with Window.
  p.setColor(QPalette::Base, endo::ColorToQColor(color));
  p.setColor(QPalette::Window, endo::ColorToQColor(color));
  w->setPalette(p);
}

bool IsEditOrCombo(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

}  // namespace

void RMSetControlsEnabled(const std::vector<QWidget*>& Controls, bool Enabled) {
  for (QWidget* c : Controls) {
    if (!c) continue;
    if (qobject_cast<QLabel*>(c))
      SetColorRole(c, QPalette::WindowText, Enabled ? clWindowText : clGrayText);
    else
      SetControlColor(c, Enabled ? clWindow : clBtnFace);
    c->setEnabled(Enabled);
  }
}

void RMEnableChildControls(QWidget* Parent, bool Enabled) {
  if (!Parent) return;
  // Direct children only, because the recursion below visits the deeper levels; a search at any
  // depth here would handle grandchildren repeatedly.
  for (QWidget* child : Parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (IsEditOrCombo(child)) SetColorRole(child, QPalette::Base, Enabled ? clWindow : clInactiveBorder);
    child->setEnabled(Enabled);
    RMEnableChildControls(child, Enabled);
  }
}

// --- resources --------------------------------------------------------------------

QImage RMLoadBitmap(const QString& Name) {
  const QString base = QStringLiteral(":/report/") + Name;
  QStringList candidates{base};
  // A name that has a dot is tried only as it stands; otherwise the bare name goes before the two
  // suffixes.
  if (!Name.contains(u'.')) candidates << base + QStringLiteral(".png") << base + QStringLiteral(".bmp");
  for (const QString& path : candidates) {
    if (!QFile::exists(path)) continue;
    QImage image(path);
    // A file that exists but can't be decoded does not end the search; the next candidate is
    // tried.
    if (!image.isNull()) return image;
  }
  throw EResNotFound("Resource " + Name.toStdString() + " not found");
}

void RMSetLocalizedStrProp(QObject* Component, const QString& PropName, int Id) {
  if (!Component) return;
  const QString text = RMLocalizedString(Id);
  if (text.isEmpty()) return;
  const QMetaObject* mo = Component->metaObject();
  for (int i = 0; i < mo->propertyCount(); ++i) {
    const QMetaProperty prop = mo->property(i);
    if (QString::fromLatin1(prop.name()).compare(PropName, Qt::CaseInsensitive) != 0) continue;
    // The first property with a matching name ends the search, even when it is read-only or of
    // another type and so is left alone.
    if (prop.isWritable() && prop.metaType().id() == QMetaType::QString) prop.write(Component, text);
    return;
  }
}

// --- graphics and platform ----------------------------------------------------------

namespace {
qint32 ReadInt32(const QByteArray& data, int offset) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.constData() + offset);
  // Low byte first, whatever the machine's byte order: 13 0B 00 00 gives 0x0B13, that is 2835.
  // Unsigned bytes keep a value above 127 from spreading its sign.
  return qint32(quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24));
}

int DpiOf(qint32 pixelsPerMetre) {
  // 3780 pixels per metre give 96.92, so 97; a stored 0 gives 96.
  const double dpi = std::nearbyint(double(pixelsPerMetre) / 39.0);  // ties to even
  return dpi > 0 ? int(dpi) : 96;
}
}  // namespace

void RMGetGraphicResolution(const QByteArray& Graphic, int& XDpi, int& YDpi) {
  XDpi = 96;
  YDpi = 96;
  constexpr int kFileHeader = 14, kInfoHeader = 40;
  // The 54 bytes demanded here cover both reads below, the later of which ends at byte 46.
  if (Graphic.size() < kFileHeader + kInfoHeader || Graphic[0] != 'B' || Graphic[1] != 'M') return;
  // The information header holds the horizontal and vertical pixels per
  // metre at its offsets 24 and 28.
  XDpi = DpiOf(ReadInt32(Graphic, kFileHeader + 24));
  YDpi = DpiOf(ReadInt32(Graphic, kFileHeader + 28));
}

void RMGetWindowsVersion(QString& Text) { Text = QStringLiteral("NT"); }

int RMTextHeight(const QString& Text, const QFont& Font) {
  Q_UNUSED(Text);  // a line is as high as the font, whatever it holds
  return QFontMetrics(Font).height();
}
