#pragma once
// The smaller printable objects: pictures, sub-report place-holders, lines,
// design-time regions, shapes and check boxes, the wrappers of host
// controls on dialog pages, and the registration of every built-in and
// add-in view class with the view factory.
#include <QPointer>
#include <QWidget>
#include <unordered_set>
#include <vector>

#include "report/expr/rm_variables.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_view_record.h"

// Flag bits of the picture view.
enum TRMPictureFlag : quint16 { flPictCenter = 0x0002, flPictKeepAspect = 0x0004 };
enum TRMBlobType : quint8 { btBMP = 0, btJPG = 1, btICO = 2, btWMF = 3, btGIF = 4 };

class TRMPictureView : public TRMView {
 public:
  TRMPictureView();
  QString ClassName() const override { return QStringLiteral("TRMPictureView"); }

  TRMPicture Picture;
  quint8 BlobType = btBMP;

  bool Center() const { return Flags & flPictCenter; }
  void SetCenter(bool On) { SetFlag(flPictCenter, On); }
  bool KeepAspect() const { return Flags & flPictKeepAspect; }
  void SetKeepAspect(bool On) { SetFlag(flPictKeepAspect, On); }

  void SetPropValue(const QString& Name, const QVariant& Value) override;
  QVariant GetPropValue(const QString& Name) override;
  QVariant DoMethod(const QString& MethodName, const QVariant& Par1, const QVariant& Par2,
                    const QVariant& Par3) override;
  void RegisterProps() override;
  QString GetDesignCaption() override { return RMLocalizedString(47228); }
  void LoadFromBlobField(TField* Field) override;
  // Reads the blob's bytes as BlobType says (a JFIF header always as JPEG).
  void LoadFromBlobBytes(const QByteArray& Bytes);
  void Draw(QPainter* ACanvas) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  void AddPopupMenuItems(QMenu* Menu) override;
  void ShowEditor() override;
  // Where the picture is drawn inside the scaled object (between BeginDraw
  // and EndDraw); empty without a picture.
  QRect TargetRect() const;

 private:
  // The picture to draw into Target on the canvas.
  QImage PictureFor(const QRect& Target) const;
};

class TRMSubReportView : public TRMView {
 public:
  TRMSubReportView();
  QString ClassName() const override { return QStringLiteral("TRMSubReportView"); }
  qint32 SubPage = 0;
  void Draw(QPainter* ACanvas) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  void AddPopupMenuItems(QMenu*) override {}
};

class TRMLineView : public TRMStretcheable {
 public:
  TRMLineView();
  QString ClassName() const override { return QStringLiteral("TRMLineView"); }
  void RegisterProps() override;
  void Draw(QPainter* ACanvas) override;
  int CalcHeight() override { return Height; }
  int MinLineHeight() override { return 1; }
  int SlackHeight() override { return 0; }
  int OverflowHeight() override { return 0; }
};

class TRMPage;

class TRMRegionView : public TRMView {
 public:
  TRMRegionView();
  QString ClassName() const override { return QStringLiteral("TRMRegionView"); }
  void RegisterProps() override;
  bool IsPrintable() override { return false; }
  void Draw(QPainter* ACanvas) override;
  // The objects a move of the region carries: those after it in Page's
  // list that lie inside it.
  std::vector<TRMView*> InnerObjects(const TRMPage* Page) const;
  // Moves the objects the region carries by DX and DY and marks them for the
  // region to draw; those in MovingAlone are marked but not moved (they move
  // by themselves in the same step).
  void MoveInnerObjects(TRMPage* Page, int DX, int DY, const std::unordered_set<const TRMView*>& MovingAlone = {});
  // True when View lies entirely inside the region's design bounds.
  bool Holds(const TRMView& View) const;
};

class TRMShapeView : public TRMView {
 public:
  TRMShapeView();
  QString ClassName() const override { return QStringLiteral("TRMShapeView"); }
  quint8 ShapeType = 0;
  quint8 PenMode = 4;
  void SetPropValue(const QString& Name, const QVariant& Value) override;
  QVariant GetPropValue(const QString& Name) override;
  void RegisterProps() override;
  QString GetDesignCaption() override { return QStringLiteral("[Shape]"); }
  void Draw(QPainter* ACanvas) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  void AddPopupMenuItems(QMenu*) override {}
};

class TRMCheckBoxView : public TRMView {
 public:
  TRMCheckBoxView();
  QString ClassName() const override { return QStringLiteral("TRMCheckBoxView"); }
  quint8 CheckStyle = 0;  // 0 cross, 1 check mark
  TColor CheckColor = clBlack;
  void SetPropValue(const QString& Name, const QVariant& Value) override;
  QVariant GetPropValue(const QString& Name) override;
  void RegisterProps() override;
  QString GetDesignCaption() override { return QStringLiteral("[CheckBox]"); }
  void Draw(QPainter* ACanvas) override;
  void PrintToStream(TStream& Stream) override;
  void ExportData() override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  void AddPopupMenuItems(QMenu*) override {}
  // The mark in Rect when Checked; unknown styles draw nothing.
  void DrawMark(const QRect& Rect, bool Checked);
  // True for a value text that is not empty and does not begin with "0".
  static bool IsCheckedText(const QString& Text);
};

// A host control on a dialog page.
class TRMControl : public TRMView {
 public:
  TRMControl();
  QString ClassName() const override { return QStringLiteral("TRMControl"); }
  QPointer<QWidget> Control;
  void SetPropValue(const QString& Name, const QVariant& Value) override;
  void RegisterProps() override;
  void Draw(QPainter* ACanvas) override;
  void AddPopupMenuItems(QMenu*) override {}
  void PlaceOnForm(QWidget* Form);
  virtual void PaintControl();
};

// A non-visual component on a dialog page, drawn as a 28 x 28 icon.
class TRMNonVisualControl : public TRMControl {
 public:
  TRMNonVisualControl();
  QString ClassName() const override { return QStringLiteral("TRMNonVisualControl"); }
  QString BitmapName = QStringLiteral("RM_NONVISUALCOMPONENT");
  QPointer<QObject> Component;
  TRMVariables Properties;
  void SetPropValue(const QString& Name, const QVariant& Value) override;
  void RegisterProps() override;
  void Draw(QPainter* ACanvas) override;
  void PaintControl() override;
};

// Registers the built-in view classes with the view factory (again after a
// test replaced them) and, once, the shape and check box add-ins.
void RMRegisterStandardViews();
