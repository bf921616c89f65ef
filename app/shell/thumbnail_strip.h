#pragma once
// The main window's thumbnail strip: one framed thumbnail with a caption line
// per picture of the current examination, placed at the slot positions of
// table `Pic` inside the main window's scroll box. Clicking a thumbnail
// toggles its selection (red frame); the selection is what the picture
// commands (delete, editor, report, mail, marking, viewers) work on.
//
// The strip owns every slot control it creates (children of the scroll box's
// contents widget). A rebuild leaves no trace of the previous build (no
// selection, no surplus slot), but it sets up the controls it already has
// anew instead of making them again, and shows again the thumbnails of
// files it has already read and that have not changed since. A capture
// adds its picture to the strip instead (Append): the files already shown
// are not looked at again. Slot numbers are 1-based, in
// RESIM_NO order, as the rest of the program counts them.
#include <QDate>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

class QLabel;
class QMenu;
class QScrollArea;
class QWidget;

// One picture of the examination as the strip shows it (one image1 row).
struct TStripPicture {
  int ResimNo = 0;
  QDate Tarih;
  int DisNo = 0;
  int CeneNo = 0;
  QString KaliteSinifi;  // IS_KALITE_SINIFI as text
  QString Cinsi;         // IS_CINSI as text
  QString PicData;       // file name inside the examination's folder
  QString PicUid;        // the picture's identity
  QString FilePath;      // full path of the picture file
};

class TThumbnailStrip : public QObject {
  Q_OBJECT

 public:
  // The strip never builds more slots than this.
  static constexpr int MaxSlots = 500;
  static constexpr int FrameWidth = 204;
  static constexpr int FrameHeight = 154;
  static constexpr int PictureWidth = 200;
  static constexpr int PictureHeight = 150;

  // box: the main window's ScrollBox1; countLine: Label14.
  TThumbnailStrip(QScrollArea* box, QLabel* countLine, QObject* parent = nullptr);
  ~TThumbnailStrip() override;

  // Replaces the previous build by one slot per picture (at most
  // MaxSlots). Slot n stands at positions[n-1]; when positions runs out the
  // remaining slots take the last position, and with no positions at all a
  // four-column grid is used. databaseCount is the examination's number of
  // pictures as the database counts them (shown in the count line).
  // A picture file that cannot be read gets a placeholder and the strip
  // goes on with the next slot.
  void Rebuild(const std::vector<QPoint>& positions, const std::vector<TStripPicture>& pictures, int databaseCount);
  // Adds one new picture after the last slot, at the position the last
  // build gives that slot, leaving the strip as a rebuild with every picture
  // would (selection cleared, count line, canvas size) without looking at
  // the files already shown. Refuses, changing nothing, when the strip does
  // not hold every picture the database counted (or none), the new count is
  // not one more, the strip is full, or the picture does not come after the last
  // one in RESIM_NO order: the caller rebuilds then.
  bool Append(const TStripPicture& picture, int databaseCount);
  // Empties the strip (no pictures).
  void Clear();

  // The caption line of a picture: short date, DIS_NO, CENE_NO, RESIM_NO,
  // mark size and colour index, separated by single blanks.
  static QString CaptionFor(const TStripPicture& picture);
  // "图像(<count>)张,选择 <selected> 张"
  static QString CountLineText(int count, int selected);
  // Reads a picture file for a thumbnail, recognising the format from the
  // content and decoding at reduced size where the codec allows; the result
  // fills the box as far as the picture's aspect ratio allows (small
  // pictures are enlarged). Null image when the file cannot be read.
  static QImage LoadThumbnail(const QString& path, QSize box);

  int PictureCount() const { return pictureCount_; }  // database count
  int SlotCount() const { return static_cast<int>(slots_.size()); }
  int SelectedCount() const { return selectedCount_; }
  bool IsSelected(int n) const;
  // Selected slot numbers, ascending.
  std::vector<int> SelectedSlots() const;
  // The picture of slot n (1-based); throws ERangeError outside 1..SlotCount.
  const TStripPicture& Picture(int n) const;
  // Whether slot n's file could be read.
  bool PictureLoaded(int n) const;

  // The selection toggle (a click on thumbnail n).
  void Toggle(int n);
  // Every flag off, every frame black, selected count 0.
  void ClearSelection();

  // Slot controls, for the window and its tests (null outside the range).
  QWidget* FrameControl(int n) const;
  QLabel* PictureControl(int n) const;
  QLabel* CaptionControl(int n) const;

  // The popup rule (run by the main window's 100 ms timer): with exactly one
  // picture selected, a right click on that thumbnail pops up `menu`;
  // otherwise no thumbnail offers a menu.
  void ApplyPopupRule(QMenu* menu);
  // The slot that currently offers the popup menu (0 when none).
  int PopupSlot() const { return popupSlot_; }

  // Called after every change of the selection, with the toggled slot (0
  // after ClearSelection or a rebuild).
  std::function<void(int n)> OnSelectionChanged;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What a file was when its thumbnail was read: size and modification time
  // (invalid when the file could not be examined).
  struct FileStamp {
    qint64 size = -1;
    qint64 modified = 0;  // nanoseconds of the file system's clock
    bool operator==(const FileStamp&) const = default;
    bool Valid() const { return size >= 0; }
  };
  static FileStamp StampOf(const QString& path);
  struct Slot {
    TStripPicture picture;
    QWidget* frame = nullptr;
    QLabel* image = nullptr;
    QLabel* caption = nullptr;
    bool selected = false;
    bool loaded = false;
    FileStamp stamp;  // of the file the thumbnail was read from
  };
  // Thumbnails already read, by file, with the stamp they were read at.
  using ShownThumbnails = std::unordered_map<QString, std::pair<FileStamp, QPixmap>>;
  void DestroySlots();
  void DestroySlot(Slot& slot);
  void MakeSlotControls(Slot& slot, int n);
  QPoint SlotPosition(int i) const;
  // Shows picture as slot i (0-based; i <= SlotCount()), unselected.
  void FillSlot(int i, const TStripPicture& picture, const ShownThumbnails& shown);
  // Sizes the canvas to the slots' bounds and reports the cleared selection.
  void FinishBuild();
  void UpdateCountLine();
  void PaintFrame(int n);
  QWidget* Canvas() const;
  int SlotOf(QObject* control) const;

  QScrollArea* box_;
  QLabel* countLine_;
  std::vector<Slot> slots_;
  std::vector<QPoint> positions_;  // of the last build
  QRect bounds_;                   // of the slots with their captions
  int pictureCount_ = 0;
  int selectedCount_ = 0;
  int popupSlot_ = 0;
  QMenu* popupMenu_ = nullptr;
};
