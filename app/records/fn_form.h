#pragma once
// Position marks: the doctor places a coloured square on an anatomical
// diagram (a bitmap in the program's "Temp" folder) to record where a
// picture was taken; "确认" stores the square in the picture's image1 row.
#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>

class QAction;
class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QToolButton;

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
  QGroupBox* ColorGrid1 = nullptr;
  QButtonGroup* ColorGrid1Items = nullptr;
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
