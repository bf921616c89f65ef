/*
 * Places one coloured square on a position diagram and stores it in the image1 row of one picture.
 * SetPicture must give the picture's number before the window is shown, because FormActivate uses
 * it to read back a stored mark. The diagrams are the .bmp files of the temp folder; diagram_
 * keeps the loaded one unmarked and shown_ is the copy with the square. A click on the diagram
 * sets x_, y_ and clicked_, and btnKaydetClick saves only when clicked_ is set. Loading another
 * diagram by hand clears that flag, since the old point belongs to the old diagram.
 */
#include "app/records/fn_form.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <algorithm>

#include "app/data/data_module.h"
#include "app/data/exam_store.h"
#include "app/data/picture_import.h"
#include "app/shell/main_form.h"
#include "app/shell/thumbnail_strip.h"
#include "platform/core/failure_words.h"
#include "platform/core/file_dialog.h"
#include "platform/core/message_box.h"
#include "platform/core/trash.h"
#include "platform/db/ado.h"

namespace {

// The square and its colour sample use the grid's own conversion, so they match the chosen cell.
QColor MarkQColor(int index) { return TColorGrid::CellColor(index); }

// Cell size and gap of the colour grid.
constexpr int kCellWidth = 28, kCellHeight = 17, kCellGap = 4, kCellRowGap = 2;

// The picture's row, found by its number.
void OpenRow(TADOQuery& query, int resimNo) {
  // An unknown number leaves the query at Eof, which the callers test before they touch a field.
  query.SetConnection(DataModule3->ADOConnection1);
  query.SQL()->SetText(QStringLiteral("select * from image1 where RESIM_NO=:no"));
  query.Parameters()->ParamByName(QStringLiteral("no"))->SetValue(resimNo);
  query.Open();
}

}  // namespace

TColorGrid::TColorGrid(QWidget* parent) : QWidget(parent) {
  // The arrow keys reach the grid only when it has the focus, which it takes by Tab and by click.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

// MarkColor keeps red in the lowest byte and blue in the third, the reverse of QRgb. For example
// 0xFF8000 gives red 0, green 128, blue 255.
QColor TColorGrid::CellColor(int index) {
  const int c = endo::app::MarkColor(index);
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QRect TColorGrid::CellRect(int index) const {
  // Cells run row by row. With four columns, index 6 is column 2 of row 1, so its corner is at x =
  // 2 * 32 = 64 and y = 1 * 19 = 19.
  return QRect((index % kColumns) * (kCellWidth + kCellGap), (index / kColumns) * (kCellHeight + kCellRowGap),
               kCellWidth, kCellHeight);
}

void TColorGrid::SetForegroundIndex(int index) {
  // An index outside the grid falls back to the first cell. Choosing the present cell again
  // neither repaints nor emits the signal.
  if (index < 0 || index >= kCells) index = 0;
  if (index == foreground_) return;
  foreground_ = index;
  update();
  emit ForegroundChanged(index);
}

void TColorGrid::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (int i = 0; i < kCells; ++i) {
    const QRect cell = CellRect(i);
    painter.fillRect(cell, CellColor(i));
    // A sunken edge, so that the black and the white cells keep their shape.
    painter.setPen(QColor(64, 64, 64));
    painter.drawLine(cell.topLeft(), cell.topRight());
    painter.drawLine(cell.topLeft(), cell.bottomLeft());
    painter.setPen(QColor(224, 224, 224));
    painter.drawLine(cell.bottomLeft(), cell.bottomRight());
    painter.drawLine(cell.topRight(), cell.bottomRight());
  }
  // The foreground cell: a black and a white frame, seen on every colour.
  const QRect chosen = CellRect(foreground_);
  painter.setPen(QPen(Qt::black, 1));
  // A one-pixel pen draws a rectangle's right and bottom lines one pixel beyond its size, hence
  // the extra -1. A 28 by 17 cell gives a 27 by 16 rectangle whose outline just fills the cell;
  // the white frame lies one pixel further in.
  painter.drawRect(chosen.adjusted(0, 0, -1, -1));
  painter.setPen(QPen(Qt::white, 1));
  painter.drawRect(chosen.adjusted(1, 1, -2, -2));
  if (hasFocus()) {
    // The focus frame runs two pixels outside the cell, in the gap between the cells, so it does
    // not cover the two frames.
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawRect(chosen.adjusted(-2, -2, 1, 1));
  }
}

void TColorGrid::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QPoint at = event->position().toPoint();
  // A click in a gap between cells hits no rectangle and leaves the choice as it is.
  for (int i = 0; i < kCells; ++i)
    if (CellRect(i).contains(at)) {
      SetForegroundIndex(i);
      break;
    }
}

// The arrows stop at the edges and do not wrap. Other keys go to the base class, so that Escape
// still reaches the dialog.
void TColorGrid::keyPressEvent(QKeyEvent* event) {
  int next = foreground_;
  switch (event->key()) {
    case Qt::Key_Left:
      next = foreground_ % kColumns > 0 ? foreground_ - 1 : foreground_;
      break;
    case Qt::Key_Right:
      next = foreground_ % kColumns < kColumns - 1 ? foreground_ + 1 : foreground_;
      break;
    case Qt::Key_Up:
      next = foreground_ >= kColumns ? foreground_ - kColumns : foreground_;
      break;
    case Qt::Key_Down:
      // In a grid of four by four, Down from index 13 would give 17, past the last cell, so the
      // choice stays at 13.
      next = foreground_ + kColumns < kCells ? foreground_ + kColumns : foreground_;
      break;
    default:
      return QWidget::keyPressEvent(event);
  }
  SetForegroundIndex(next);
}

// The window has no system frame, so it brings its own caption and close button, and resizeEvent
// rounds its corners.
Tfn_form::Tfn_form(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("fn_form"));
  setFixedSize(445, 377);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));  // 8421568
  setPalette(palette);

  auto* caption = new QLabel(QStringLiteral("图像标示位置"), this);
  caption->setGeometry(10, 4, 300, 20);
  HelpIcon = new QToolButton(this);
  HelpIcon->setText(QStringLiteral("?"));
  HelpIcon->setGeometry(395, 4, 20, 20);
  HelpIcon->setEnabled(false);
  CloseIcon = new QToolButton(this);
  CloseIcon->setObjectName(QStringLiteral("CloseIcon"));
  CloseIcon->setText(QStringLiteral("X"));
  CloseIcon->setGeometry(417, 4, 20, 20);
  connect(CloseIcon, &QToolButton::clicked, this, [this] { btnKapatClick(); });

  auto* pictureBox = new QGroupBox(QStringLiteral("当前图像"), this);
  pictureBox->setGeometry(8, 28, 140, 120);
  image1 = new QLabel(pictureBox);
  image1->setObjectName(QStringLiteral("image1"));
  image1->setGeometry(6, 18, 128, 96);
  image1->setAlignment(Qt::AlignCenter);

  auto* diagramBox = new QGroupBox(QStringLiteral("位置图像"), this);
  diagramBox->setGeometry(156, 28, 281, 230);
  ScrollBox1 = new QScrollArea(diagramBox);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  ScrollBox1->setGeometry(6, 18, 269, 206);
  // Created without a parent because setWidget makes the scroll area its owner. A QLabel has no
  // click signal, so presses arrive through eventFilter.
  image2 = new QLabel;
  image2->setObjectName(QStringLiteral("image2"));
  image2->setCursor(Qt::CrossCursor);
  image2->installEventFilter(this);
  ScrollBox1->setWidget(image2);

  Label3 = new QLabel(QStringLiteral("单击打开本地图像"), this);
  Label3->setObjectName(QStringLiteral("Label3"));
  Label3->setGeometry(156, 260, 140, 18);
  Label3->setCursor(Qt::PointingHandCursor);
  Label3->installEventFilter(this);
  Shape1 = new QFrame(this);
  Shape1->setObjectName(QStringLiteral("Shape1"));
  Shape1->setGeometry(410, 260, 20, 20);
  Shape1->setAutoFillBackground(true);
  Shape1->hide();
  Label1 = new QLabel(QStringLiteral("注：同一患者仅可以选择同幅位置图像操作。"), this);
  Label1->setGeometry(156, 280, 281, 18);

  RadioGroup1 = new QGroupBox(QStringLiteral("标注点选择"), this);
  RadioGroup1->setGeometry(8, 150, 140, 44);
  auto* square = new QRadioButton(QStringLiteral("方形点"), RadioGroup1);
  square->setGeometry(8, 18, 120, 20);
  square->setChecked(true);

  auto* colourBox = new QGroupBox(QStringLiteral("选择颜色"), this);
  colourBox->setGeometry(8, 196, 140, 100);
  ColorGrid1 = new TColorGrid(colourBox);
  ColorGrid1->setObjectName(QStringLiteral("ColorGrid1"));
  // Four cells each way with three gaps between them: 4 * 28 + 3 * 4 = 124 wide and 4 * 17 + 3 * 2
  // = 74 high.
  ColorGrid1->setGeometry(8, 18, 4 * kCellWidth + 3 * kCellGap, 4 * kCellHeight + 3 * kCellRowGap);

  auto* sizeBox = new QGroupBox(QStringLiteral("标注大小"), this);
  sizeBox->setGeometry(8, 298, 140, 44);
  SpinEdit1 = new QSpinBox(sizeBox);
  SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
  SpinEdit1->setGeometry(8, 18, 80, 20);
  // The upper limit is provisional; LoadDiagram lowers it to the longer side of the diagram.
  SpinEdit1->setRange(1, 100000);
  SpinEdit1->setValue(7);

  auto* listBox = new QGroupBox(QStringLiteral("位置图像选择"), this);
  listBox->setGeometry(156, 300, 200, 70);
  FileListBox1 = new QListWidget(listBox);
  FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
  FileListBox1->setGeometry(6, 16, 188, 50);
  // itemClicked comes only from the user. The setCurrentRow in FillList does not raise it, so
  // refilling the list loads no diagram by itself.
  connect(FileListBox1, &QListWidget::itemClicked, this, [this] { FileListBox1Click(); });
  PopupMenu1 = new QMenu(this);
  N1 = PopupMenu1->addAction(QStringLiteral("删除此图像"));
  N1->setObjectName(QStringLiteral("N1"));
  connect(N1, &QAction::triggered, this, [this] { N1Click(); });
  FileListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FileListBox1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(FileListBox1->mapToGlobal(at)); });

  btnKaydet = new QPushButton(QStringLiteral("确认"), this);
  btnKaydet->setObjectName(QStringLiteral("btnKaydet"));
  btnKaydet->setGeometry(364, 316, 72, 24);
  btnKapat = new QPushButton(QStringLiteral("关闭"), this);
  btnKapat->setObjectName(QStringLiteral("btnKapat"));
  btnKapat->setGeometry(364, 344, 72, 24);
  connect(btnKaydet, &QPushButton::clicked, this, [this] { btnKaydetClick(); });
  connect(btnKapat, &QPushButton::clicked, this, [this] { btnKapatClick(); });
}

void Tfn_form::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 10, 10);  // corner ellipses 20 by 20
  // A mask does not follow the window's size, so it is built again for each new size.
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void Tfn_form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

// Keeps the number under which FormActivate and btnKaydetClick find the row; the file serves only
// for the preview. An empty or unreadable file clears the preview of the picture before.
void Tfn_form::SetPicture(int resimNo, const QString& file) {
  resimNo_ = resimNo;
  const QImage picture = file.isEmpty() ? QImage() : QImage(file);
  image1->setPixmap(picture.isNull() ? QPixmap()
                                     : QPixmap::fromImage(picture.scaled(image1->size(), Qt::KeepAspectRatio,
                                                                         Qt::SmoothTransformation)));
}

int Tfn_form::ForegroundIndex() const { return ColorGrid1->ForegroundIndex(); }

void Tfn_form::SetForegroundIndex(int index) { ColorGrid1->SetForegroundIndex(index); }

// Lists the diagrams and selects one, but does not load it; callers that want it shown call
// LoadDiagram as well.
void Tfn_form::FillList(const QString& select) {
  FileListBox1->clear();
  QStringList names;
  for (const QString& name : QDir(endo::app::TempFolder()).entryList(QDir::Files, QDir::Name))
    if (name.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive)) names << name;
  FileListBox1->addItems(names);
  // A name that is not listed gives -1 from indexOf, which max turns into row 0, the first
  // diagram.
  const int row = select.isEmpty() ? 0 : std::max(0, int(names.indexOf(select)));
  if (!names.isEmpty()) FileListBox1->setCurrentRow(row);
}

bool Tfn_form::LoadDiagram(const QString& name) {
  // The name may come from the database, so it is checked before it is joined to the folder. When
  // this or the reading fails, the present diagram and current_ stay untouched.
  if (!endo::app::IsSafeFileName(name)) return false;
  QImage image(endo::app::TempFolder() + name);
  if (image.isNull()) return false;
  // A bitmap may be palette-based, and QPainter cannot draw on an indexed image; RGB32 also takes
  // any mark colour.
  diagram_ = image.convertToFormat(QImage::Format_RGB32);
  shown_ = diagram_;
  current_ = name;
  // Lowering the maximum also pulls down a larger value already in the box.
  SpinEdit1->setMaximum(std::max(diagram_.width(), diagram_.height()));
  ShowDiagram();
  return true;
}

void Tfn_form::ShowDiagram() {
  image2->setPixmap(QPixmap::fromImage(shown_));
  // The label has exactly the size of the diagram, so a press position in it is a diagram pixel,
  // also when the area is scrolled.
  image2->resize(shown_.size());
}

void Tfn_form::DrawSquare(int x, int y, int size, int colourIndex) {
  // Starting from the unmarked diagram removes the previous square, so there is one mark at a
  // time.
  shown_ = diagram_;
  QPainter painter(&shown_);
  // The point is the square's top left corner, not its centre: (40, 30) with size 7 covers x 40 to
  // 46 and y 30 to 36. What passes the edge of the diagram is clipped.
  painter.fillRect(QRect(x, y, size, size), MarkQColor(colourIndex));  // right and bottom exclusive
  painter.end();
  ShowDiagram();
  // Shape1 is a small sample of the mark's colour, visible while a mark is drawn.
  QPalette p = Shape1->palette();
  p.setColor(QPalette::Window, MarkQColor(colourIndex));
  Shape1->setPalette(p);
  Shape1->show();
}

void Tfn_form::FormActivate() {
  Shape1->hide();
  // A stored mark drawn below does not count as a click; saving needs a new one.
  clicked_ = false;
  FillList();
  // The first diagram is loaded before the database is asked, so one is on view even for a picture
  // without a mark.
  if (FileListBox1->currentItem()) LoadDiagram(FileListBox1->currentItem()->text());

  if (!DataModule3) return;
  TADOQuery query;
  OpenRow(query, resimNo_);
  if (query.Eof()) return;
  const int x = query.FieldByName(QStringLiteral("CENE_NO"))->AsInteger();
  const int y = query.FieldByName(QStringLiteral("DIS_NO"))->AsInteger();
  // Both coordinates zero mean that no mark is stored. A point on one edge, such as (0, 25), is
  // still drawn.
  if (x == 0 && y == 0) return;
  // A stored name that is no plain file name of the folder is ignored.
  const QString stored = query.FieldByName(QStringLiteral("IS_ACIKLAMA"))->AsString();
  // The list is filled again only to move its selection to the diagram just loaded.
  if (LoadDiagram(stored)) FillList(stored);
  bool ok = false;
  int colour = query.FieldByName(QStringLiteral("IS_CINSI"))->AsString().toInt(&ok);
  // The colour is read as text, so an empty or non-numeric value, or a number outside 0 to 15,
  // becomes colour 0.
  if (!ok || colour < 0 || colour > 15) colour = 0;
  SetForegroundIndex(colour);
  const int size = query.FieldByName(QStringLiteral("IS_KALITE_SINIFI"))->AsInteger();
  DrawSquare(x, y, size, colour);
}

void Tfn_form::FileListBox1Click() {
  if (!FileListBox1->currentItem()) return;
  // An unreadable diagram leaves the previous one.
  if (LoadDiagram(FileListBox1->currentItem()->text())) {
    // LoadDiagram has dropped the square from view, and x_ and y_ refer to the diagram before, so
    // a new click is needed.
    clicked_ = false;
    Shape1->hide();
  }
}

void Tfn_form::image2MouseDown(int x, int y) {
  // Besides having nothing to mark, an empty diagram has sides of 0, and clamp needs an upper
  // bound not below 1.
  if (diagram_.isNull()) return;
  const int size = std::clamp(SpinEdit1->value(), 1, std::max(diagram_.width(), diagram_.height()));
  DrawSquare(x, y, size, ForegroundIndex());
  x_ = x;
  y_ = y;
  clicked_ = true;
}

void Tfn_form::Label3Click() {
  QString file;
  // When set, ChooseDiagramFile takes the place of the file dialog. An empty name from either one
  // means cancelled.
  if (ChooseDiagramFile) {
    file = ChooseDiagramFile();
  } else {
    file = endo::GetOpenFileName(this, QString(), QString(), endo::app::ImportFileFilter());
  }
  if (file.isEmpty()) return;
  endo::app::DecodedPicture picture;
  if (!endo::app::DecodePictureFile(file, &picture)) {
    MessageDlg(QStringLiteral("此文件不是可读取的图像：") + QFileInfo(file).fileName(), mtWarning, mbOK, this);
    return;
  }
  // Only the last suffix is replaced: "neck.v2.jpg" becomes "neck.v2.BMP". The picture is
  // re-encoded to match, whatever its source format.
  const QString name = QFileInfo(file).completeBaseName() + QStringLiteral(".BMP");
  const QString folder = endo::app::TempFolder();
  QDir().mkpath(folder);
  // Marks refer to a diagram by file name, so an existing one is not overwritten. Case is ignored,
  // so "Neck.bmp" also blocks "neck.BMP" where the file system tells them apart.
  for (const QString& existing : QDir(folder).entryList(QDir::Files))
    if (existing.compare(name, Qt::CaseInsensitive) == 0) {
      MessageDlg(QStringLiteral("同名位置图像已存在：") + existing, mtWarning, mbOK, this);
      return;
    }
  try {
    endo::app::WriteFileAtomically(folder + name, endo::app::EncodeImage(picture.image, "BMP"));
  } catch (const std::exception& e) {
    MessageDlg(endo::FailureMessage(QStringLiteral("保存位置图像"), QStringLiteral("文件 ") + name, e), mtError, mbOK,
               this);
    return;
  }
  FillList(name);
  // FillList has only selected the new name; this puts the diagram on view.
  LoadDiagram(name);
  clicked_ = false;
}

void Tfn_form::N1Click() {
  QListWidgetItem* item = FileListBox1->currentItem();
  // The menu can also be opened over an empty list.
  if (!item) return;
  const QString name = item->text();
  // Into the user's trash, as deleted examinations go: the home trash
  // wherever a rename can take it there.
  try {
    endo::MoveToTrash(endo::app::TempFolder() + name);
  } catch (const std::exception& e) {
    MessageDlg(endo::FailureMessage(QStringLiteral("删除位置图像"), QStringLiteral("文件 ") + name, e), mtError, mbOK,
               this);
    return;
  }
  FillList();
}

void Tfn_form::btnKaydetClick() {
  if (!clicked_) {
    MessageDlg(QStringLiteral("请先在位置图像上单击标注位置！"), mtWarning, mbOK, this);
    return;
  }
  TADOQuery query;
  // The row is looked up again by number at this point, since it may have gone since FormActivate
  // read it.
  OpenRow(query, resimNo_);
  if (query.Eof()) {
    // Deleted while the window was open (in another window or program):
    // the mark has no picture to go with.
    MessageDlg(QStringLiteral("所标注的图像已被删除，标示位置未保存！"), mtWarning, mbOK, this);
    btnKapatClick();
    return;
  }
  query.Edit();
  // The column names do not tell their use here: CENE_NO is x, DIS_NO is y, IS_KALITE_SINIFI the
  // size, IS_CINSI the colour index and IS_ACIKLAMA the diagram's file name. FormActivate reads
  // the same five, so both must change together.
  query.FieldByName(QStringLiteral("CENE_NO"))->SetAsInteger(x_);
  query.FieldByName(QStringLiteral("DIS_NO"))->SetAsInteger(y_);
  query.FieldByName(QStringLiteral("IS_KALITE_SINIFI"))
      ->SetAsInteger(std::clamp(SpinEdit1->value(), 1, std::max(diagram_.width(), diagram_.height())));
  query.FieldByName(QStringLiteral("IS_CINSI"))->SetAsInteger(ForegroundIndex());
  query.FieldByName(QStringLiteral("IS_ACIKLAMA"))->SetAsString(current_);
  try {
    query.Post();
  } catch (...) {
    // The window stays open with the mark placed, for another try.
    endo::RethrowInUserWords(QStringLiteral("保存标示位置"), QStringLiteral("表 image1"));
  }
  // Comes after a successful Post; an error leaves the method at the rethrow above, before the
  // window is closed.
  if (Form1) Form1->SpeedButton12Click();
  btnKapatClick();
}

// Shared by both close buttons, by a successful save and by the case of a deleted picture; each
// also clears the selection in the main window's strip.
void Tfn_form::btnKapatClick() {
  close();
  if (Form1) Form1->Strip()->ClearSelection();
}

bool Tfn_form::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    // The position is relative to the watched widget, so for image2 it is already in diagram
    // pixels. Returning true ends the press here, before the label sees it.
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (watched == image2) {
      image2MouseDown(at.x(), at.y());
      return true;
    }
    if (watched == Label3) {
      Label3Click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void RegisterPositionMarkCommand() {
  TForm1::RegisterCommand(QStringLiteral("N11"), [](TForm1& form) {
    const std::vector<int> selected = form.Strip()->SelectedSlots();
    // A mark belongs to one picture, so the command does nothing with none or several selected.
    if (selected.size() != 1) return;
    // A picture that left the examination (it moved with its record to
    // another ID, or was deleted) takes no mark of this one.
    if (!form.SelectedPicturesAreOwn()) return;
    const TStripPicture picture = form.Strip()->Picture(selected.front());
    // The callback holds picture by reference, so it has to run before this handler returns. A
    // window of another class fails the cast and is left alone.
    form.OpenCommandWindow(QStringLiteral("fn_form"), true, [&picture](QWidget* window) {
      if (auto* marks = qobject_cast<Tfn_form*>(window)) marks->SetPicture(picture.ResimNo, picture.FilePath);
    });
  });
}
