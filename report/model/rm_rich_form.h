#pragma once
// TRMRichForm, the small word processor of rich text objects: file open and
// save (RTF, or plain GB18030 text with CR LF), printing, undo, clipboard,
// fonts, styles, alignment, bullets, super- and subscript, field insertion,
// a status line with the caret's line and column and "Modified".
#include <QDialog>

class QAction;
class QComboBox;
class TRMColorPickerButton;
class TRMFontComboBox;
class TRMRuler;
class QLabel;
class QTextEdit;
class QToolButton;

class TRMRichForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRMRichForm(QWidget* Parent = nullptr);

  QTextEdit* Editor = nullptr;
  QString DocumentTitle;

  // Loads a ".rtf" or text file into the editor (RTF when it is RTF, else
  // GB18030 text).
  void LoadFile(const QString& FileName);
  // Saves the editor: plain text for a ".txt" name or when AsText, else RTF;
  // written to a temporary file and renamed.
  void SaveFile(const QString& FileName, bool AsText);

  // The filters of the open and save dialogs.
  static QString OpenFilter();
  static QString SaveFilter();

  QAction* ActBold = nullptr;
  QAction* ActItalic = nullptr;
  QAction* ActUnderline = nullptr;
  QAction* ActAlignLeft = nullptr;
  QAction* ActAlignCenter = nullptr;
  QAction* ActAlignRight = nullptr;
  QAction* ActBullets = nullptr;
  QAction* ActSuperscript = nullptr;
  QAction* ActSubscript = nullptr;
  QAction* ActUndo = nullptr;
  QAction* ActCut = nullptr;
  QAction* ActCopy = nullptr;
  TRMFontComboBox* FontName = nullptr;
  QComboBox* FontSize = nullptr;
  TRMColorPickerButton* ColorButton = nullptr;
  TRMRuler* Ruler = nullptr;
  QLabel* StatusPosition = nullptr;
  QLabel* StatusModified = nullptr;

 private:
  void FileNew();
  void FileOpen();
  void FileSaveAs();
  void FilePrint();
  void EditFont();
  void InsertField();
  void ApplyStyle();
  void SetAlignment(Qt::Alignment Align);
  void ToggleBullets(bool On);
  void SetVerticalAlignment(bool Super, bool On);
  void SelectionChanged();
  void MergeFormat(const class QTextCharFormat& Format);

  bool updating_ = false;
};

// Installs the form as the rich text object's editor.
void RMInstallRichEditor();
