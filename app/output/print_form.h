#pragma once
// Examination report printing. The report holder Tprint_form is never shown:
// it carries the query of the examination row joined with the settings row,
// the report data set over it and the two reports (RMReport1 prints the
// examination report, RMReport2 is opened in the designer). The main
// window's "报告打印" command prepares the exchange files ("pic1.jpg" ...
// with their colour squares, the diagram "P.bmp" with the marks of every
// selected picture) in a folder of this holder and this print, loads
// "Print/TA4-<n>.rmf" and shows the preview; the report's before-print event
// binds those files to the views Picture1 ... Picture8 and P, whenever the
// report is prepared again (a page setup in the preview), whatever another
// program printed meanwhile.
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <vector>

#include "platform/base/exception.h"
#include "report/designer/rm_designer_component.h"

class TADOConnection;
class TADOQuery;
class TForm1;
class TRMDBDataSet;
class TRMReport;
class TRMView;

// A selected picture whose diagram or mark cannot be drawn (no diagram file,
// a diagram name that is no plain file name of "Temp/", a colour outside the
// sixteen, a missing position or size). The print command then offers the
// report without the diagram.
class EUnplacedPicture : public Exception {
 public:
  using Exception::Exception;
};

class Tprint_form : public QWidget {
  Q_OBJECT

 public:
  explicit Tprint_form(QWidget* parent = nullptr);
  ~Tprint_form() override;

  // The folder of the current print's files (with '/'; empty before the
  // first print).
  QString FilesFolder() const { return filesFolder_; }
  // Makes a new folder for the files of one print, of this program alone,
  // and returns it; the previous print's goes. Throws EFCreateError.
  QString NewFilesFolder();

  TADOQuery* ADOQuery1 = nullptr;
  TRMDBDataSet* RMDBDataSet1 = nullptr;
  TRMReport* RMReport1 = nullptr;
  TRMReport* RMReport2 = nullptr;
  // The designer component: its help file and the folder the designer
  // opens templates from.
  TRMDesigner RMDesigner1;

  // The before-print event of RMReport1: "Picture1" ... "Picture8" get
  // "pic1.jpg" ... "pic8.jpg" of FilesFolder, "P" gets "P.bmp"; a file that
  // cannot be read leaves the view's picture empty. Other views are
  // untouched.
  void RMReport1BeforePrint(QStringList& Memo, TRMView* View);

 private:
  QString filesFolder_;
};

namespace endo::app {

// A report holds eight pictures at most.
inline constexpr int kMaxReportPictures = 8;

// One selected picture of the strip: its number and its file.
struct TPrintPicture {
  int ResimNo = 0;
  QString FilePath;
};

// The diagram file named by IS_ACIKLAMA inside tempFolder. Throws
// EUnplacedPicture for a name that is no plain file name or a file that is
// no readable picture.
QImage LoadPrintDiagram(const QString& tempFolder, const QString& name);

// Draws a mark (CENE_NO, DIS_NO, IS_KALITE_SINIFI, IS_CINSI as stored) as a
// filled square in the mark colour, right and bottom edges exclusive.
// Throws EUnplacedPicture when a value is missing, the size is not positive
// or the colour lies outside 0..15. Returns the colour index.
int DrawPrintMark(QImage& diagram, const QVariant& ceneNo, const QVariant& disNo, const QVariant& size,
                  const QVariant& colour);

// The 50-pixel square in the mark colour at the picture's bottom-right
// corner.
void DrawColourSquare(QImage& picture, int colourIndex);

// Writes "pic<k>.jpg" (JPEG quality 90) and, with marks, "P.bmp" into
// folder (the print's own) for the selected pictures in order. With
// marks, each picture's row of examination id is found by its RESIM_NO, its
// mark drawn on the diagram (the first picture's diagram from tempFolder,
// then "P.bmp") and its colour square on the picture; without marks the
// pictures are written unchanged. The pictures are decoded and encoded on
// up to four threads; a JPEG goes from its decoder to its encoder row by row
// (the same bytes as decoding it whole), without marks it is only checked. Throws EUnplacedPicture for a diagram or
// mark that cannot be drawn, Exception naming a picture that is gone or
// cannot be read, EWriteError/EFCreateError for a file that cannot be
// written.
void WritePrintFiles(TADOConnection* connection, const QString& id, const std::vector<TPrintPicture>& pictures,
                     const QString& folder, const QString& tempFolder, bool marks);

// The print command of the main window ("报告打印"), with the report holder
// of the program.
void SpeedButton15Click(TForm1& form);
// The same with the report holder `holder`.
void PrintReport(TForm1& form, Tprint_form* holder);
// The template design command of the main window ("打印模板").
void SpeedButton25Click(TForm1& form);
// Registers both with the main window's launcher.
void RegisterPrintCommands();

}  // namespace endo::app
