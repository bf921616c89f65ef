#pragma once
// A data navigator whose ten buttons (first, prior, next, last, insert,
// delete, edit, post, cancel, refresh) carry text captions.
#include <QFont>
#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>

class QToolButton;
class TDataSource;
class TDataLink;

class TDBNavPlus : public QWidget {
  Q_OBJECT

 public:
  enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
  enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
  static constexpr int kButtonCount = 10;

  explicit TDBNavPlus(QWidget* parent = nullptr);
  ~TDBNavPlus() override;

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

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);

  QToolButton* Button(TNavigateBtn which) const { return buttons_[which]; }
  // Whether a click of the button can act on the data set in its present
  // state and position (the buttons are enabled by this on every change):
  // nothing without an open data set; on an empty one neither delete, edit
  // nor a move; at the first record neither first nor prior, at the last
  // neither next nor last; post and cancel only while a record is edited or
  // inserted, insert and edit only while none is, refresh only then too;
  // insert, delete and edit only on a data set that can be modified; never
  // a withheld button.
  bool CanClick(TNavigateBtn which) const;
  // Withholds the button from the user (a right the user lacks), `reason`
  // saying why in the user's words: it stays off whatever the data set's
  // state, and a click asked for all the same does nothing to the data set
  // but tell the step's failure for that reason ("删除检查记录失败：…"),
  // without the question before a delete. An empty reason gives it back.
  void Withhold(TNavigateBtn which, const QString& reason);
  QString WithheldReason(TNavigateBtn which) const { return withheld_[which]; }
  // What the user calls a record of the data set ("用户") and, when the
  // failure may not say it, the table it lives in ("表 username"): a failed
  // button is told as its step on such a record ("保存用户失败：…").
  void SetRecordWords(const QString& record, const QString& concerned = QString());
  // The step a click of the button takes on the data set in its present
  // state ("保存用户" for a post, or for a move that stores the record being
  // edited first); empty without record words.
  QString StepOf(TNavigateBtn which) const;
  // What a click of the button does to the data set; a failure is shown,
  // named by its step, in the user's words (also what the data set itself
  // refuses). Delete asks first (ConfirmDelete): anything but Yes deletes
  // nothing.
  void BtnClick(TNavigateBtn which);

 private:
  class NavDataLink;
  void ApplyLayout();
  void UpdateButtons();
  std::array<QToolButton*, kButtonCount> buttons_{};
  std::array<QString, kButtonCount> withheld_;
  QStringList captions_;
  TButtonLayout layout_ = blGlyphTop;
  int spacing_ = 2;
  int margin_ = -1;
  bool confirmDelete_ = true;
  std::unique_ptr<NavDataLink> link_;
  QString record_, concerned_;
};
