#pragma once
// The engine's side of the report designer. The engine never calls the
// designer window directly: the designer registers a factory in
// RMDesignerClass at start-up, the report makes its window through it and
// runs it with exec(). While it runs it is RMActiveDesigner, through which
// objects reach the page on screen, the undo points and the pickers.
#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>

class TRMPage;
class TRMView;
class QWidget;

class TRMReportDesigner : public QDialog {
  Q_OBJECT
 public:
  // FullMode 1: the whole designer with its file commands; 0: a reduced one
  // for editing one prepared page. The window has no owner.
  explicit TRMReportDesigner(bool AFullMode);

  // 1 while opened from a preview window: the designer's own preview
  // command then returns to that preview.
  quint8 DesignerFromPreview = 0;
  quint8 FullMode = 0;
  // The template page on the design surface.
  TRMPage* Page = nullptr;

  virtual QWidget* GetDesignSurface() = 0;
  // True when the active report was changed while this window was open.
  virtual bool GetModified() = 0;
  virtual void SetModified(bool Value) = 0;
  virtual void RegisterObjectButton(const QImage& Bitmap, const QString& Hint, bool Hidden, int Tag) = 0;
  virtual void RegisterTool(const QString& Caption, std::function<void()> OnClick) = 0;
  // Around changes of the selected objects of Page (an undo point, then a
  // redraw of the selection and the inspector).
  virtual void BeforeChange() = 0;
  virtual void AfterChange() = 0;
  virtual void RedrawPage() = 0;
  // Selects the object of that name on Page ("Page" + n switches to page n).
  virtual void SelectObject(const QString& Name) = 0;
  // A data field or an expression in the bracket form of memo texts; empty
  // text when cancelled.
  virtual QString InsertDBField() = 0;
  virtual QString InsertExpression() = 0;

  TRMPage* CurrentPage() const { return Page; }
};

// The designer window class: makes a window in the given mode. Empty when
// no designer is linked in.
using TRMDesignerClass = std::function<TRMReportDesigner*(bool FullMode)>;
extern TRMDesignerClass RMDesignerClass;

// Base of the object editors: edits one report object, returning the modal
// result; the base shows nothing and returns 1 (OK).
class TRMObjEditorForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRMObjEditorForm(QWidget* Parent = nullptr) : QDialog(Parent) {}
  virtual int ShowEditor(TRMView* View);
};
