#pragma once
// Control, component, resource and graphic helpers of the report library.
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/base/exception.h"

class QObject;
class QWidget;
struct QMetaObject;

// A program resource that does not exist.
class EResNotFound : public Exception {
 public:
  using Exception::Exception;
};

// Clears List and adds the names of every named component that is a
// ClassRef (Skip excepted) in the open forms and data modules (top-level
// windows and objects owned by the application object): components inside
// Owner by their plain name, the others as "Container.Name". Names are
// unique per container, so each component is listed once.
void RMGetComponentNames(QObject* Owner, const QMetaObject* ClassRef, QStringList& List, QObject* Skip = nullptr);
// The open forms and data modules in screen order: the application's forms,
// the other top-level windows, then the non-visual objects owned by the
// application.
std::vector<QObject*> RMFormsAndDataModules();

// For each control: a label's text colour becomes clWindowText (enabled) or
// clGrayText (disabled); any other control's colour clWindow or clBtnFace;
// then every control is enabled or disabled.
void RMSetControlsEnabled(const std::vector<QWidget*>& Controls, bool Enabled);
// Every child control of Parent, at any depth, is enabled or disabled; edits
// and combo boxes get the colour clWindow (enabled) or clInactiveBorder.
void RMEnableChildControls(QWidget* Parent, bool Enabled);

// A new bitmap from the program's bitmap resource Name (":/report/" + Name,
// with ".png" or ".bmp" when the name has no suffix). EResNotFound when the
// program has no such resource.
QImage RMLoadBitmap(const QString& Name);

// Sets the text property PropName (a declared, writable QString property,
// name compared without regard to case) of Component to
// RMLocalizedString(Id); nothing when the text is empty or there is no such
// property.
void RMSetLocalizedStrProp(QObject* Component, const QString& PropName, int Id);

// Dots per inch of a graphic from its stored bytes: 96 x 96, unless the
// bytes are a bitmap file (14-byte file header starting "BM", then a 40-byte
// information header): its pixels per metre divided by 39 and rounded; a
// result of 0 or less becomes 96.
void RMGetGraphicResolution(const QByteArray& Graphic, int& XDpi, int& YDpi);

// The platform family, for callers that choose between 8-bit and wide text:
// "NT" here, as every text of this system is Unicode (the family of wide text
// calls); the Win32s/9x answers "32s", "95" and "98" never occur. Text is set
// unconditionally.
void RMGetWindowsVersion(QString& Text);

// Height in screen pixels of a line of Text in Font (96 dots per inch).
int RMTextHeight(const QString& Text, const QFont& Font);
