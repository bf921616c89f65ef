#pragma once
// The skin chooser "更换软件皮肤": switches the skin of every window at once
// and stores the choice in the settings row.
#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class TADOQuery;
class TSkinData;

namespace endo::app {

// Loads a skin file into the component as TSkinData::SetSkinFile does, with
// the reading, unpacking and parsing on a worker thread: the program keeps
// painting meanwhile, and a progress window (modal, over `parent`) shows
// when the load lasts. True when the skin was taken. False, with the reason
// in the user's words, for a file that is missing or cannot be read as a
// skin (nothing changed); false with no reason for a skin of another
// version (the reader's message has been shown; the previous skin stays),
// or when the component went meanwhile. `lasting`, when given, tells
// whether the failure is the file's own for good (missing, no file,
// damaged, another version) rather than a passing failure of the system
// (a read error, too many open files, too little memory).
bool LoadSkinFile(TSkinData* skin, const QString& path, QWidget* parent, QString& reason, bool* lasting = nullptr);

// Why the skin file at `path` cannot be read, as far as a look at it tells
// (missing, a folder, no file); empty when it is a file to read.
QString SkinFileProblem(const QString& path);

// Makes every later skin read fail with the system error `error` (0: reads
// as usual), for tests of failures the test's user cannot cause.
void SetSkinReadFaultForTests(int error);

// Removes the stored skin choice from the settings row, so that the next
// start is unskinned.
void ForgetStoredSkin();

}  // namespace endo::app

class TForm10 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm10(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;        // "软件皮肤选择："
  QComboBox* ComboBox1 = nullptr;  // skin file names; typed text allowed
  QPushButton* BitBtn1 = nullptr;  // "恢复原形"
  QPushButton* BitBtn2 = nullptr;  // "确认"
  QPushButton* BitBtn3 = nullptr;  // "退出"
  TADOQuery* ADOQuery1 = nullptr;

  void FormCreate();
  void FormActivate();
  void ComboBox1Change();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Stores the skin `name` in the settings row as `step` ("保存皮肤设置",
  // "恢复默认皮肤"); a failure is told as that step, and false returned.
  bool StoreChoice(const QString& step, const QString& name);
  bool loading_ = false;  // a skin is being loaded: the chooser waits
};
