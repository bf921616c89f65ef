#pragma once
// Reading tab-separated text or "VCLDBIF" into a grid: into the selected
// cells, into the columns right of the current one (appending records when
// the source outlasts the data set) or as new records.
//
// An import is one unit: the source is parsed whole before anything moves,
// so a format error changes nothing; the changes then run in one database
// transaction, and a failure, or "No" in the error question, rolls them back
// and the grid shows the stored records again.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

#include "grid/core/columns.h"
#include "platform/base/stream.h"

class TCustomDBGridEh;

class TDBGridEhImport {
 public:
  TDBGridEhImport() = default;
  virtual ~TDBGridEhImport() = default;
  TDBGridEhImport(const TDBGridEhImport&) = delete;
  TDBGridEhImport& operator=(const TDBGridEhImport&) = delete;

  TCustomDBGridEh* Grid = nullptr;
  TStream* Stream = nullptr;
  TColumnsEhList* ImportColumns = nullptr;
  bool StreamEnded = false;
  bool IgnoreAllErrors = false;

  // Parses the whole source (raises the format's error on bad input).
  virtual void ReadPrefix() {}
  virtual void ReadTrailer() {}
  // Writes the next source row into the current record's columns.
  virtual void ReadRecordRow(TColumnsEhList& columns);
  virtual void ReadCellValue(TColumnEh*) {}
  virtual void LoadFromStream(TStream& stream, bool whole);
  // A file of GB18030 text, or UTF-8 after a byte-order mark.
  void LoadFromFile(const QString& fileName, bool whole);

 protected:
  // The field a column's value goes to (a lookup column's key field), put
  // into edit mode; nullptr when the column or its data set takes no value.
  TField* PrepareTarget(TColumnEh* column);
  // Runs an assignment; a value its field refuses asks whether to go on.
  template <class Assign>
  void Guarded(Assign assign);
  void AskAboutError(const QString& message);

 private:
  void InsertRecords(TColumnsEhList& columns, bool append);
  bool CanAddRecords(TColumnsEhList& columns);
};

// Reads the bytes of a source: GB18030, or UTF-8 after a byte-order mark.
class TDBGridEhImportAsText : public TDBGridEhImport {
 public:
  char CurrentChar = 0;
  int CurrentState = 0;  // 0 a cell's character, 1 TAB, 2 line end, 3 end
  QString CellText;

  void ReadPrefix() override;
  void ReadRecordRow(TColumnsEhList& columns) override;
  void ReadCellValue(TColumnEh* column) override;
  void LoadFromStream(TStream& stream, bool whole) override;

  // The rows and cells of a source, as the parser found them.
  static std::vector<std::vector<QString>> ParseRows(const QByteArray& bytes);

 private:
  // Reads the rows of a source one at a time; a format error raises
  // kTextFormatError.
  class RowReader {
   public:
    explicit RowReader(const QByteArray& bytes);  // bytes outlive the reader
    bool AtEnd() const { return pos_ >= n_; }
    // The next row's cells into *cells; with none, the row is only checked.
    void Next(std::vector<QString>* cells);

   private:
    int CheckState() const;
    bool IsDelimiter(qsizetype at) const;
    QString Decode(const char* s, qsizetype length) const;
    void ReadCell(QString* text);
    const char* p_;
    qsizetype n_;
    bool utf8_;  // the source starts with a UTF-8 byte order mark
    qsizetype pos_ = 0;
  };
  QByteArray source_;
  std::unique_ptr<RowReader> reader_;
  std::vector<QString> row_;
};

class TDBGridEhImportAsVCLDBIF : public TDBGridEhImport {
 public:
  // One cell of the source.
  struct Value {
    enum Kind { Unassigned, Null, Integer, Float, String, Binary } kind = Unassigned;
    qint64 integer = 0;
    double number = 0;
    QByteArray bytes;
  };
  QByteArray HeaderBlock;
  Value PendingValue;
  std::vector<std::pair<QByteArray, int>> SourceColumnNames;  // name, flag byte
  bool SourceHasNames = false;

  void ReadPrefix() override;
  void ReadRecordRow(TColumnsEhList& columns) override;
  void ReadCellValue(TColumnEh* column) override;
  void LoadFromStream(TStream& stream, bool whole) override;

  // Parses a whole source: its column count and values in row order.
  static std::vector<Value> ParseValues(const QByteArray& bytes, int& columnCount, QByteArray& header,
                                        std::vector<std::pair<QByteArray, int>>& names);

 private:
  // Reads the header and column descriptors of a source, then its values
  // one at a time; a format error raises kVclDbifFormatError.
  class ValueReader {
   public:
    ValueReader(const QByteArray& bytes, int& columnCount, QByteArray& header,
                std::vector<std::pair<QByteArray, int>>& names);  // bytes outlive the reader
    // The next value into *value (only checked without one); false at the
    // end mark.
    bool Next(Value* value);

   private:
    [[noreturn]] static void Fail();
    const QByteArray& bytes_;
    qsizetype pos_ = 0;
    int columns_ = 0;
    bool ended_ = false;
  };
  QByteArray source_;
  std::unique_ptr<ValueReader> reader_;
  int columnCount_ = 0;
};

using TDBGridEhImportClass = std::unique_ptr<TDBGridEhImport> (*)();
template <class T>
std::unique_ptr<TDBGridEhImport> MakeGridImporter() {
  return std::make_unique<T>();
}
void LoadGridFromStream(TDBGridEhImportClass importerClass, TCustomDBGridEh* grid, TStream& stream, bool whole);

// Messages of the importers.
extern const char* const kTextFormatError;     // "TDBGridEhImportAsText.CheckState: 非法文本格式"
extern const char* const kVclDbifFormatError;  // "TDBGridEhImportAsVCLDBIF.ReadPrefix: 非法 VCLDBIF 格式"
