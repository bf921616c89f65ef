#pragma once
// TRMExportFilter: what an export of prepared pages hands its objects to.
// A filter writes its own file format into the stream it is given; the
// report creates the file (ExportTo) and walks the pages (DoExport).
#include <QRect>
#include <QString>
#include <functional>

class TRMView;
class TStream;

class TRMExportFilter {
 public:
  virtual ~TRMExportFilter() = default;

  // The file being written.
  QString FileName;
  // Before anything is written; Continue false stops the export.
  std::function<void(const QString& FileName, bool& Continue)> OnBeforeExport;
  // After the file was written.
  std::function<void(const QString& FileName)> OnAfterExport;

  // The filter's options dialog: false (Cancel) writes nothing.
  virtual bool ShowModal() { return true; }
  virtual void OnBeginDoc(TStream& Stream) { stream_ = &Stream; }
  virtual void OnEndDoc() {}
  virtual void OnBeginPage() {}
  virtual void OnEndPage() {}
  // One object of the page at its place (design pixels).
  virtual void OnData(qint32 Left, qint32 Top, TRMView* View) {}
  // One line of text of an object.
  virtual void OnText(const QRect& Rect, TRMView* View, const QString& Text) {}

 protected:
  TStream* stream_ = nullptr;
};
