#pragma once
// Position marks: the doctor places a coloured square on an anatomical
// diagram (a bitmap in the program's "Temp" folder) to record where a
// picture was taken; "确认" stores the square in the picture's image1 row.
#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QToolButton;

// The sixteen mark colours as one control of sixteen cells, four by four,
// of which one is the foreground colour: a click or the arrow keys choose
// it. The cells are painted by the control itself in their own colours,
// whatever the look of the window around it.
class TColorGrid : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kColumns = 4;
  static constexpr int kCells = 16;

  explicit TColorGrid(QWidget* parent = nullptr);

  int ForegroundIndex() const { return foreground_; }
  // An index outside 0..15 chooses 0.
  void SetForegroundIndex(int index);
  // The cell of an index, in the control's coordinates.
  QRect CellRect(int index) const;
  static QColor CellColor(int index);

 signals:
  void ForegroundChanged(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int foreground_ = 0;
};

class Tfn_form : public QDialog {
  Q_OBJECT

 public:
  explicit Tfn_form(QWidget* parent = nullptr);

  QLabel* image1 = nullptr;  // the picture being marked
  QScrollArea* ScrollBox1 = nullptr;
  QLabel* image2 = nullptr;  // the diagram at its own size
  QLabel* Label3 = nullptr;  // add a diagram
  QFrame* Shape1 = nullptr;  // mark colour swatch
  QLabel* Label1 = nullptr;
  QGroupBox* RadioGroup1 = nullptr;
  TColorGrid* ColorGrid1 = nullptr;  // in "选择颜色"
  QSpinBox* SpinEdit1 = nullptr;
  QListWidget* FileListBox1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* N1 = nullptr;  // delete the diagram
  QPushButton* btnKaydet = nullptr;
  QPushButton* btnKapat = nullptr;
  QToolButton* CloseIcon = nullptr;  // "X"
  QToolButton* HelpIcon = nullptr;   // "?" (disabled)

  // The picture to mark: its image1 row and its file (shown in image1).
  void SetPicture(int resimNo, const QString& file);

  void FormActivate();
  void FileListBox1Click();
  void image2MouseDown(int x, int y);
  void Label3Click();
  void N1Click();
  void btnKaydetClick();
  void btnKapatClick();

  // The colour grid's foreground index (0..15).
  int ForegroundIndex() const;
  void SetForegroundIndex(int index);
  // The diagram shown (with the square when one is drawn) and its file name.
  const QImage& ShownDiagram() const { return shown_; }
  QString CurrentDiagram() const { return current_; }

  // Chooses the file of "单击打开本地图像" (default: the open-picture
  // dialog); tests replace it.
  std::function<QString()> ChooseDiagramFile;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillList(const QString& select = QString());
  // Loads a diagram of the folder; false (nothing changed) when unreadable.
  bool LoadDiagram(const QString& name);
  void DrawSquare(int x, int y, int size, int colourIndex);
  void ShowDiagram();

  int resimNo_ = 0;
  QString current_;
  QImage diagram_;  // as read from its file
  QImage shown_;
  int x_ = 0, y_ = 0;
  bool clicked_ = false;  // a square was placed in this opening
};

// Registers the main window's "标注图像" command.
void RegisterPositionMarkCommand();
