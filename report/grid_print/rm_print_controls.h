#pragma once
// The print classes of the standard controls, which turn one control into
// one report object at its place (a list view into a table), and the few
// controls of ours they know besides Qt's: the shape, the picture and the
// data-aware controls that print a field of the current record.
//
// Host controls and what stands for them: label QLabel, edit QLineEdit,
// combo box QComboBox, memo QPlainTextEdit, rich edit QTextEdit, list box
// QListWidget, check box QCheckBox, date picker QDateTimeEdit (QTimeEdit is
// the time kind), list view QTreeWidget (columns and items with sub-items).
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPen>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include "report/grid_print/rm_form_report.h"

class TRMUserDataset;
class QTreeWidget;

// What a data-aware control is bound to.
struct TDataBinding {
  QPointer<TDataSource> DataSource;
  QString DataField;
  virtual ~TDataBinding() = default;
};

enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

class TShape : public QWidget {
  Q_OBJECT
 public:
  explicit TShape(QWidget* Parent = nullptr) : QWidget(Parent) {}
  TShapeType Shape = stRectangle;
  QPen Pen{Qt::black, 1};
  int PenMode = 4;  // pmCopy
  QBrush Brush{Qt::white};

 protected:
  void paintEvent(QPaintEvent*) override;
};

class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* Parent = nullptr) : QWidget(Parent) {}
  QImage Picture;
  bool Center = false;
  bool Stretch = false;

 protected:
  void paintEvent(QPaintEvent*) override;
};

#define ENDO_DATA_AWARE(Name, Base)                            \
  class Name : public Base, public TDataBinding {              \
    Q_OBJECT                                                   \
   public:                                                     \
    explicit Name(QWidget* Parent = nullptr) : Base(Parent) {} \
  };

ENDO_DATA_AWARE(TDBText, QLabel)
ENDO_DATA_AWARE(TDBMemo, QPlainTextEdit)
ENDO_DATA_AWARE(TDBRichEdit, QTextEdit)
ENDO_DATA_AWARE(TDBListBox, QListWidget)
ENDO_DATA_AWARE(TDBComboBox, QComboBox)
ENDO_DATA_AWARE(TDBCheckBox, QCheckBox)
ENDO_DATA_AWARE(TDBImage, TImage)
#undef ENDO_DATA_AWARE

class TDBLookupComboBox : public QComboBox, public TDataBinding {
  Q_OBJECT
 public:
  explicit TDBLookupComboBox(QWidget* Parent = nullptr) : QComboBox(Parent) {}
  QPointer<TDataSource> ListSource;
  QString ListField;
};

class TRMPrintControl : public TRMFormReportObject {
 public:
  void GenerateView(TRMFormReport* aFormReport, TRMPage* aPage, QWidget* aControl, TRMView*& aView) override;
};
class TRMPrintEdit : public TRMFormReportObject {
 public:
  void GenerateView(TRMFormReport* aFormReport, TRMPage* aPage, QWidget* aControl, TRMView*& aView) override;
};
class TRMPrintImage : public TRMFormReportObject {
 public:
  void GenerateView(TRMFormReport* aFormReport, TRMPage* aPage, QWidget* aControl, TRMView*& aView) override;
};
class TRMPrintRichEdit : public TRMFormReportObject {
 public:
  void GenerateView(TRMFormReport* aFormReport, TRMPage* aPage, QWidget* aControl, TRMView*& aView) override;
};
class TRMPrintShape : public TRMFormReportObject {
 public:
  void GenerateView(TRMFormReport* aFormReport, TRMPage* aPage, QWidget* aControl, TRMView*& aView) override;
};
class TRMPrintCheckBox : public TRMFormReportObject {
 public:
  void GenerateView(TRMFormReport* aFormReport, TRMPage* aPage, QWidget* aControl, TRMView*& aView) override;
};
class TRMPrintDateTimePicker : public TRMFormReportObject {
 public:
  void GenerateView(TRMFormReport* aFormReport, TRMPage* aPage, QWidget* aControl, TRMView*& aView) override;
};

class TRMPrintListView : public TRMFormReportObject {
 public:
  TRMPrintListView() { DisposeAfterUse = false; }
  ~TRMPrintListView() override;
  void GenerateView(TRMFormReport* aFormReport, TRMPage* aPage, QWidget* aControl, TRMView*& aView) override;

 private:
  void FillCells();
  TRMFormReport* fr_ = nullptr;
  QPointer<QTreeWidget> listView_;
  QPointer<TRMUserDataset> dataSet_;
  QStringList cellNames_;
  std::vector<int> cellColumns_;
};
