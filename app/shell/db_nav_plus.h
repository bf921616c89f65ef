#pragma once
// A data navigator whose ten buttons (first, prior, next, last, insert,
// delete, edit, post, cancel, refresh) carry text captions.
#include <QFont>
#include <QStringList>
#include <QWidget>
#include <array>

class QToolButton;
class TDataSource;

class TDBNavPlus : public QWidget {
  Q_OBJECT

 public:
  enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
  enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
  static constexpr int kButtonCount = 10;

  explicit TDBNavPlus(QWidget* parent = nullptr);

  // "First", "Prior", "Next", "Last", "Insert", "Delete", "Edit", "Accept",
  // "Undo", "Refresh".
  static QStringList DefaultCaptions();

  QStringList Captions() const { return captions_; }
  // Button i takes entry i; buttons past the list's end keep their default.
  void SetCaptions(const QStringList& captions);
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout layout);
  int Spacing() const { return spacing_; }
  void SetSpacing(int spacing);
  int Margin() const { return margin_; }
  void SetMargin(int margin);
  QFont Font() const { return font(); }
  void SetFont(const QFont& f) { setFont(f); }

  // Whether "删除" asks before it deletes (Yes/No, No the default); on by
  // default.
  bool ConfirmDelete() const { return confirmDelete_; }
  void SetConfirmDelete(bool confirm) { confirmDelete_ = confirm; }

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* source) { dataSource_ = source; }

  QToolButton* Button(TNavigateBtn which) const { return buttons_[which]; }
  // What the user calls a record of the data set ("用户") and, when the
  // failure may not say it, the table it lives in ("表 username"): a failed
  // button is told as its step on such a record ("保存用户失败：…").
  void SetRecordWords(const QString& record, const QString& concerned = QString());
  // The step a click of the button takes on the data set in its present
  // state ("保存用户" for a post, or for a move that stores the record being
  // edited first); empty without record words.
  QString StepOf(TNavigateBtn which) const;
  // What a click of the button does to the data set; a failure is shown,
  // named by its step. Delete asks first (ConfirmDelete): anything but Yes
  // deletes nothing.
  void BtnClick(TNavigateBtn which);

 private:
  void ApplyLayout();
  std::array<QToolButton*, kButtonCount> buttons_{};
  QStringList captions_;
  TButtonLayout layout_ = blGlyphTop;
  int spacing_ = 2;
  int margin_ = -1;
  bool confirmDelete_ = true;
  TDataSource* dataSource_ = nullptr;
  QString record_, concerned_;
};
