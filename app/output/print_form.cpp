#include "app/output/print_form.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>

#include "app/data/data_module.h"
#include "app/data/exam_store.h"
#include "app/data/own_files.h"
#include "app/data/picture_import.h"
#include "app/output/print_picture.h"
#include "app/shell/main_form.h"
#include "app/shell/thumbnail_strip.h"
#include "app/shell/wait_form.h"
#include "platform/core/application.h"
#include "platform/core/failure_words.h"
#include "platform/core/message_box.h"
#include "platform/db/ado.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

namespace {

const QString kDiagramFile = QStringLiteral("P.bmp");
constexpr int kSquare = 50;
constexpr int kJpegQuality = 90;

QString PictureFile(int k) { return QStringLiteral("pic%1.jpg").arg(k); }

QColor MarkQColor(int index) {
  const int c = endo::app::MarkColor(index);
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// A whole number stored in a field, or nothing for Null and other text.
std::optional<int> WholeNumber(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return std::nullopt;
  bool ok = false;
  const qlonglong n = value.toString().trimmed().toLongLong(&ok);
  if (!ok || n < INT_MIN || n > INT_MAX) return std::nullopt;
  return int(n);
}

}  // namespace

Tprint_form::Tprint_form(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("print_form"));
  RMRegisterStandardViews();
  ADOQuery1 = new TADOQuery(this);
  ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
  if (DataModule3) ADOQuery1->SetConnection(DataModule3->ADOConnection1);
  ADOQuery1->SetCursorType(ctStatic);
  RMDBDataSet1 = new TRMDBDataSet(this);
  RMDBDataSet1->setObjectName(QStringLiteral("RMDBDataSet1"));
  RMDBDataSet1->SetDataSet(ADOQuery1);
  const TRMPreviewButtons buttons = pbZoom | pbLoad | pbSave | pbPrint | pbFind | pbPageSetup | pbExit;
  RMReport1 = new TRMReport(this);
  RMReport1->setObjectName(QStringLiteral("RMReport1"));
  RMReport1->SetDataset(RMDBDataSet1);
  RMReport1->PreviewButtons = buttons;
  RMReport1->OnBeforePrint = [this](QStringList& Memo, TRMView* View) { RMReport1BeforePrint(Memo, View); };
  RMReport2 = new TRMReport(this);
  RMReport2->setObjectName(QStringLiteral("RMReport2"));
  RMReport2->SetDataset(RMDBDataSet1);
  RMReport2->PreviewButtons = buttons;
  RMDesigner1.HelpFile = QStringLiteral("rmuser.hlp");
}

Tprint_form::~Tprint_form() { endo::app::RemoveOwnUse(filesFolder_); }

QString Tprint_form::NewFilesFolder() {
  endo::app::RemoveOwnUse(filesFolder_);
  filesFolder_.clear();
  filesFolder_ = endo::app::NewOwnFolder(QStringLiteral("report"));
  return filesFolder_;
}

void Tprint_form::RMReport1BeforePrint(QStringList&, TRMView* View) {
  if (!View) return;
  QString file;
  if (View->Name == QLatin1String("P")) {
    file = kDiagramFile;
  } else {
    for (int i = 1; i <= endo::app::kMaxReportPictures && file.isEmpty(); ++i)
      if (View->Name == QStringLiteral("Picture%1").arg(i)) file = PictureFile(i);
  }
  if (file.isEmpty()) return;
  auto* picture = dynamic_cast<TRMPictureView*>(View);
  if (!picture) return;
  if (filesFolder_.isEmpty()) return;
  QFile source(filesFolder_ + file);
  const QByteArray bytes = source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
  // A JPEG file goes into the report as its own bytes: carried through the
  // report's streams at its size (not as a bitmap six times larger) and
  // decoded once, where its page is drawn.
  if (endo::app::LooksLikeJpeg(bytes)) {
    picture->Picture.LoadFromBytes(TRMPicture::pkJpeg, bytes);
    return;
  }
  endo::app::DecodedPicture decoded;
  if (endo::app::DecodePicture(bytes, &decoded))
    picture->Picture.SetImage(decoded.image);
  else
    picture->Picture.Clear();
}

namespace endo::app {

QImage LoadPrintDiagram(const QString& tempFolder, const QString& name) {
  if (!IsSafeFileName(name)) throw EUnplacedPicture(QStringLiteral("没有可用的位置图：“%1”").arg(name).toStdString());
  DecodedPicture decoded;
  if (!DecodePictureFile(tempFolder + name, &decoded))
    throw EUnplacedPicture(QStringLiteral("无法读取位置图：%1").arg(name).toStdString());
  return decoded.image.convertToFormat(QImage::Format_RGB32);
}

int DrawPrintMark(QImage& diagram, const QVariant& ceneNo, const QVariant& disNo, const QVariant& size,
                  const QVariant& colour) {
  const auto x = WholeNumber(ceneNo), y = WholeNumber(disNo), s = WholeNumber(size), c = WholeNumber(colour);
  if (!x || !y || !s) throw EUnplacedPicture(QStringLiteral("图像没有标示位置").toStdString());
  if (*s <= 0) throw EUnplacedPicture(QStringLiteral("标示的大小不是正数").toStdString());
  // Far outside any diagram (and beyond what a rectangle can hold).
  constexpr int kFar = 1000000;
  if (std::abs(qint64(*x)) > kFar || std::abs(qint64(*y)) > kFar || *s > kFar)
    throw EUnplacedPicture(QStringLiteral("标示位置在位置图之外").toStdString());
  if (!c || *c < 0 || *c > 15) throw EUnplacedPicture(QStringLiteral("标示颜色不是十六种颜色之一").toStdString());
  QPainter painter(&diagram);
  painter.fillRect(QRect(*x, *y, *s, *s), MarkQColor(*c));  // right and bottom edges exclusive
  return *c;
}

void DrawColourSquare(QImage& picture, int colourIndex) {
  QPainter painter(&picture);
  painter.fillRect(QRect(picture.width() - kSquare, picture.height() - kSquare, kSquare, kSquare),
                   MarkQColor(colourIndex));
}

void WritePrintFiles(TADOConnection* connection, const QString& id, const std::vector<TPrintPicture>& pictures,
                     const QString& folder, const QString& tempFolder, bool marks) {
  // The rows and marks first, in order: the diagram collects every mark.
  TADOQuery row;
  row.SetConnection(connection);
  row.SQL()->SetText(QStringLiteral("select * from image1 where PROTOKOL=:name and RESIM_NO=:no"));
  QImage diagram;
  std::vector<int> colours;
  for (const TPrintPicture& picture : pictures) {
    row.Close();
    row.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
    row.Parameters()->ParamByName(QStringLiteral("no"))->SetValue(picture.ResimNo);
    row.Open();
    if (row.Eof())
      throw Exception(
          QStringLiteral("所选图像（编号 %1）已不存在，请刷新后重新选择！").arg(picture.ResimNo).toStdString());
    int colour = 0;
    if (marks) {
      if (colours.empty())
        diagram = LoadPrintDiagram(tempFolder, row.FieldByName(QStringLiteral("IS_ACIKLAMA"))->AsString());
      colour = DrawPrintMark(diagram, row.FieldByName(QStringLiteral("CENE_NO"))->Value(),
                             row.FieldByName(QStringLiteral("DIS_NO"))->Value(),
                             row.FieldByName(QStringLiteral("IS_KALITE_SINIFI"))->Value(),
                             row.FieldByName(QStringLiteral("IS_CINSI"))->Value());
    }
    colours.push_back(colour);
  }

  // The pictures are independent of each other: decoded, squared, encoded
  // and written side by side; the first failure in picture order is raised.
  // A JPEG goes from its decoder to its encoder row by row; anything else,
  // or a JPEG that way does not take, is decoded whole.
  const int count = int(pictures.size());
  std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
  const TJpegDensity density = JpegDensityOf(QImage(1, 1, QImage::Format_RGB32));
  auto writePicture = [&](int i) {
    try {
      const TPrintPicture& picture = pictures[size_t(i)];
      const auto unreadable = [&picture] {
        return Exception(QStringLiteral("无法读取图像文件：%1").arg(picture.FilePath).toStdString());
      };
      QFile file(picture.FilePath);
      if (QFileInfo(picture.FilePath).isDir() || !file.open(QIODevice::ReadOnly)) throw unreadable();
      const QByteArray source = file.readAll();
      if (file.error() != QFileDevice::NoError) throw unreadable();
      file.close();
      std::optional<TPictureSquare> square;
      if (marks) square = TPictureSquare{kSquare, MarkQColor(colours[size_t(i)])};
      if (LooksLikeJpeg(source)) {
        if (std::optional<QByteArray> streamed = StreamPrintPicture(source, square, kJpegQuality, density)) {
          WriteFileAtomically(folder + PictureFile(i + 1), *streamed);
          return;
        }
      }
      DecodedPicture decoded;
      if (!DecodePicture(source, &decoded)) throw unreadable();
      QByteArray bytes;
      if (marks) {
        // The decoded picture itself takes the square: no copy of it.
        QImage image = std::move(decoded.image).convertToFormat(QImage::Format_RGB32);
        DrawColourSquare(image, colours[size_t(i)]);
        bytes = EncodeImage(image, "JPG", kJpegQuality);
      } else {
        // Unchanged: a JPEG keeps its own bytes.
        bytes = decoded.jpegBytes.isEmpty() ? EncodeImage(decoded.image, "JPG", kJpegQuality) : decoded.jpegBytes;
      }
      WriteFileAtomically(folder + PictureFile(i + 1), bytes);
    } catch (...) {
      failures[size_t(i)] = std::current_exception();
    }
  };
  std::atomic<int> next{0};
  auto worker = [&] {
    for (int i = next++; i < count; i = next++) writePicture(i);
  };
  const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, 4);
  std::vector<std::thread> pool;
  for (int t = 1; t < std::min(threads, count); ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);

  // The diagram with the marks of every selected picture.
  if (marks && !diagram.isNull()) WriteFileAtomically(folder + kDiagramFile, EncodeImage(diagram, "BMP"));
}

namespace {

// Loads "Print/<prefix>A4-<n>.rmf"; false (after telling the user) when the
// template is missing or cannot be read.
bool LoadPrintTemplate(TRMReport* report, const QString& prefix, int n, QWidget* parent) {
  const QString file = PrintFolder() + prefix + QStringLiteral("A4-%1.rmf").arg(n);
  if (!QFileInfo::exists(file)) {
    MessageDlg(QStringLiteral("找不到报告模板文件：%1").arg(file), mtError, mbOK, parent);
    return false;
  }
  if (!report->LoadFromFile(file)) {
    MessageDlg(QStringLiteral("无法读取报告模板文件：%1").arg(file), mtError, mbOK, parent);
    return false;
  }
  return true;
}

// The name of the printed report, and so of its PDF file: the examination ID
// and the patient's name.
QString ExaminationTitle(TADOQuery* query, const QString& id) {
  TField* name = query->Active() ? query->FindField(QStringLiteral("xm")) : nullptr;
  const QString patient = name ? name->AsString().trimmed() : QString();
  return patient.isEmpty() ? id : id + QLatin1Char(' ') + patient;
}

// Opens the record of the window's examination (ID and identity; another
// examination under the same ID is not it) joined with the settings row, the
// data every template reads; without that record it opens with no row.
void OpenExaminationQuery(Tprint_form* holder, const TForm1& form) {
  holder->ADOQuery1->Close();
  holder->ADOQuery1->SetConnection(DataModule3->ADOConnection1);
  holder->ADOQuery1->SQL()->SetText(
      QStringLiteral("select * from data,system where ID=:name and ifnull(data.ExamUid,'')=:uid"));
  holder->ADOQuery1->Parameters()->ParamByName(QStringLiteral("name"))->SetValue(form.Edit6->text());
  holder->ADOQuery1->Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(form.ExaminationUid());
  holder->ADOQuery1->Open();
}

// Runs one road of the print command (files, template, preview). Lets
// EUnplacedPicture through; shows any other failure and returns.
void PrintRoad(TForm1& form, Tprint_form* holder, const QString& id, const std::vector<TPrintPicture>& pictures,
               bool marks) {
  try {
    {
      BusyScope busy;
      WritePrintFiles(DataModule3->ADOConnection1, id, pictures, holder->FilesFolder(), TempFolder(), marks);
    }
    if (!LoadPrintTemplate(holder->RMReport1, marks ? QStringLiteral("T") : QString(), int(pictures.size()), &form))
      return;
    holder->RMReport1->Title = ExaminationTitle(holder->ADOQuery1, id);
    holder->RMReport1->ShowReport();
  } catch (const EUnplacedPicture&) {
    throw;
  } catch (const std::exception& e) {
    MessageDlg(endo::UserMessage(QStringLiteral("准备报告"), QString(), e), mtError, mbOK, &form);
  }
}

}  // namespace

void SpeedButton15Click(TForm1& form) {
  PrintReport(form, endo::Application()->FindOrCreate<Tprint_form>(QStringLiteral("print_form")));
}

void PrintReport(TForm1& form, Tprint_form* holder) {
  TThumbnailStrip* strip = form.Strip();
  const std::vector<int> selected = strip->SelectedSlots();
  if (selected.size() > size_t(kMaxReportPictures)) {
    MessageDlg(QStringLiteral("一份报告最多只能打印%1幅图像，请减少所选的图像！").arg(kMaxReportPictures), mtWarning,
               mbOK, &form);
    return;
  }
  // A picture that left the examination (it moved with its record to
  // another ID, or was deleted) is not printed in this patient's report.
  if (!form.SelectedPicturesAreOwn()) return;
  if (!holder || !DataModule3) {
    MessageDlg(QStringLiteral("此功能的窗口尚未提供（print_form）！"), mtInformation, mbOK, &form);
    return;
  }
  struct ClearAtEnd {
    TThumbnailStrip* strip;
    ~ClearAtEnd() { strip->ClearSelection(); }
  } clear{strip};

  const QString id = form.Edit6->text();
  std::vector<TPrintPicture> pictures;
  for (int n : selected) pictures.push_back({strip->Picture(n).ResimNo, strip->Picture(n).FilePath});

  try {
    OpenExaminationQuery(holder, form);
    // The exchange files of the previous print go with their folder.
    holder->NewFilesFolder();
  } catch (const std::exception& e) {
    MessageDlg(endo::UserMessage(QStringLiteral("准备报告"), QString(), e), mtError, mbOK, &form);
    return;
  }

  try {
    PrintRoad(form, holder, id, pictures, true);
    return;
  } catch (const EUnplacedPicture&) {
  }
  if (MessageDlg(QStringLiteral("所选有未定位的图像，是否继续打印！"), mtWarning, mbYes | mbNo, &form) != mrYes) return;
  QFile::remove(holder->FilesFolder() + kDiagramFile);
  try {
    PrintRoad(form, holder, id, pictures, false);
  } catch (const EUnplacedPicture& e) {  // not raised without marks
    MessageDlg(QString::fromStdString(e.what()), mtError, mbOK, &form);
  }
}

void SpeedButton25Click(TForm1& form) {
  auto* holder = endo::Application()->FindOrCreate<Tprint_form>(QStringLiteral("print_form"));
  if (!holder) {
    MessageDlg(QStringLiteral("此功能的窗口尚未提供（print_form）！"), mtInformation, mbOK, &form);
    return;
  }
  holder->RMDesigner1.OpenDir = PrintFolder();
  // The templates live in "Print/": a report saved as a template goes there
  // (and the save dialog starts there), so "New report" offers it next time.
  holder->RMDesigner1.TemplateDir = PrintFolder();
  holder->RMDesigner1.SaveDir = PrintFolder();
  holder->RMReport2->LoadFromFile(PrintFolder() + QStringLiteral("A4-2.rmf"));
  if (!RMDesignerClass) {
    MessageDlg(QStringLiteral("此功能尚未提供（报告设计器）！"), mtInformation, mbOK, &form);
    return;
  }
  // The designer's preview runs the template on the data the print command
  // gives it: the current examination, or no row when none is chosen. A
  // query that cannot be opened is told; the template can still be edited.
  if (DataModule3) {
    try {
      OpenExaminationQuery(holder, form);
    } catch (const std::exception& e) {
      MessageDlg(endo::UserMessage(QStringLiteral("读取检查资料"), QString(), e), mtError, mbOK, &form);
    }
  }
  holder->RMReport2->DesignReport();
}

void RegisterPrintCommands() {
  TForm1::RegisterCommand(QStringLiteral("SpeedButton15"), &SpeedButton15Click);
  TForm1::RegisterCommand(QStringLiteral("SpeedButton25"), &SpeedButton25Click);
}

}  // namespace endo::app
