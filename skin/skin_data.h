#pragma once
// TSkinData: the skin component of the main window. It holds one skin: the
// raw archive bytes, the parsed description (colours, metrics, state counts)
// and the bitmaps the description names, grouped into skin objects.
// Everything that paints with the skin reads it from here.
//
// Setting SkinFile to an existing archive loads and parses it; a missing
// file only changes the stored name; a file that cannot be read as a skin
// raises the reader's error and changes nothing. Once loaded, Active asks the skin
// manager to skin (true) or unskin (false) the program's windows, and a new
// skin file asks it to apply the new skin, each 250 ms later.
#include <QBrush>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/stream.h"
#include "platform/core/color.h"
#include "skin/skin_objects.h"

class QWidget;
class TSkinReader;
class TSkinData;

enum TSkinControlType {
  xcMainMenu = 0,
  xcPopupMenu,
  xcToolbar,
  xcControlbar,
  xcCombo,
  xcCheckBox,
  xcRadioButton,
  xcProgress,
  xcScrollbar,
  xcEdit,
  xcButton,
  xcBitBtn,
  xcSpeedButton,
  xcPanel,
  xcGroupBox,
  xcStatusBar,
  xcTab,
  xcSystemMenu,
  xcFrReport
};
// A set of TSkinControlType: bit n stands for the value n.
using TSkinControlTypes = uint32_t;
constexpr TSkinControlTypes SkinControlBit(TSkinControlType t) { return 1u << static_cast<unsigned>(t); }
constexpr bool HasSkinControl(TSkinControlTypes set, TSkinControlType t) { return (set & SkinControlBit(t)) != 0; }
// Every value but xcFrReport: what a new component skins.
constexpr TSkinControlTypes kDefaultSkinControls = SkinControlBit(xcFrReport) - 1;

enum TSkinFormType { sfMainform = 0, sfOnlyThisForm = 1, sfDialog = 2 };

using TOnFormSkin = std::function<void(QObject* Sender, const QString& aName, bool& DoSkin)>;
using TOnSkinControl = std::function<void(QObject* Sender, TSkinData* SkinData, QWidget* Form, QWidget* Control,
                                          const QString& ControlClass, QObject*& SkinnedControl)>;
using TNotifyEvent = std::function<void(QObject* Sender)>;

// Most title-bar buttons ([BUTTON...] sections) a description may give;
// more are refused.
inline constexpr int kMaxSkinSysButtons = 64;

// The skin's named colours; system colours until a description sets them.
struct TSkinColours {
  TColor WindowText = clWindowText;
  TColor TitleTextActive = clCaptionText;
  TColor TitleTextNoActive = clInactiveCaptionText;
  TColor ButtonFace = clBtnFace;
  TColor ButtonText = clBtnText;
  TColor ButtonHilight = clBtnHighlight;
  TColor Buttonlight = clBtnHighlight;
  TColor ButtonShadow = clBtnShadow;
  TColor ButtonDkShadow = clBtnShadow;
  TColor HilightText = clHighlightText;
  TColor Hilight = clHighlight;
  TColor Menubar = clBtnFace;
  TColor MenuBarText = clMenuText;
  TColor MenuText = clMenuText;
  TColor Menu = clMenu;
  TColor Scrollbar = clScrollBar;
};

// Text -> colour: the first three runs of digits are red, green and blue
// ("255,0,0", "255 0 0" and "r255 g0 b0" are all red). A lone trailing run
// counts only when exactly two values came before it; each value keeps its
// low byte (300 gives 44); a run past the 32-bit range counts as 0; missing
// values are 0; further numbers are ignored.
TColor ParseSkinColour(const QString& text);
TColor ParseSkinColour(QStringView text);

class TSkinData : public QObject {
  Q_OBJECT

 public:
  explicit TSkinData(QObject* owner = nullptr);
  ~TSkinData() override;
  TSkinData(const TSkinData&) = delete;
  TSkinData& operator=(const TSkinData&) = delete;

  // Published properties.
  bool Active() const { return active_; }
  void SetActive(bool value);
  int DisableTag() const { return disableTag_; }
  void SetDisableTag(int value) { disableTag_ = value; }
  TSkinControlTypes SkinControls() const { return skinControls_; }
  void SetSkinControls(TSkinControlTypes value) { skinControls_ = value; }
  const QStringList& Skin3rd() const { return skin3rd_; }
  void SetSkin3rd(const QStringList& value) { skin3rd_ = value; }
  const QString& SkinFile() const { return skinFile_; }
  void SetSkinFile(const QString& value);

  // SetSkinFile in two steps, so that the long one can run off the GUI
  // thread: PrepareSkinFile reads, unpacks and parses the file on any thread
  // (it touches no component and shows nothing; it raises what SetSkinFile
  // raises, null for a missing file); SetSkinFile(value, prepared) then
  // takes the result on the GUI thread as SetSkinFile(value) would.
  class PreparedSkin;
  static std::shared_ptr<PreparedSkin> PrepareSkinFile(const QString& value);
  void SetSkinFile(const QString& value, std::shared_ptr<PreparedSkin> prepared);
  QString SkinStore() const;
  void SetSkinStore(const QString&) {}
  TSkinFormType SkinFormtype() const { return skinFormtype_; }
  void SetSkinFormtype(TSkinFormType value) { skinFormtype_ = value; }
  bool MenuUpdate() const { return menuUpdate_; }
  void SetMenuUpdate(bool value) { menuUpdate_ = value; }

  TOnFormSkin OnFormSkin;
  TNotifyEvent OnSkinChanged;
  TOnSkinControl OnSkinControl;

  // After the component's properties are set: registers it with the skin
  // manager (created when missing). A main-form component installs the
  // window hook and, when Active, asks for the windows to be skinned. Until
  // Loaded has run, Active and SkinFile changes are only stored.
  void Loaded();
  bool IsLoaded() const { return loaded_; }

  // Unpacks the skin stream and parses its description. False when the
  // archive is of another version (the message has been shown) and the
  // previous skin stays. Raises ElzhException or ESkinArchiveError for a
  // damaged archive, also leaving the previous skin in force.
  bool LoadSkin();
  // Parses a description (GB2312 bytes of an ini text) taking the images it
  // names from the archive's entries. The new skin replaces the old one only
  // once it is complete.
  void ParseSkinIni(std::string_view description, const TSkinReader& entries);

  // The form property "SkinStream": a signed 32-bit byte count and the raw
  // archive bytes. Reading loads the skin when the count is above 0.
  void ReadSkinStream(TStream& stream);
  void WriteSkinStream(TStream& stream) const;

  // Decides whether the skin manager skins a window of the given class.
  void FilterFormClass(const QString& className, bool& DoSkin);
  // Calls OnSkinChanged.
  void DoSkinChanged();

  // The raw archive bytes of the current skin.
  const TMemoryStream& SkinStream() const { return skinStream_; }
  // True until a description has been parsed completely.
  bool SkinPending() const { return skinPending_; }

  // Readers for the painters.
  const QString& SkinName() const { return content_->name; }
  const TSkinColours& Colours() const { return content_->colours; }
  const std::vector<TColor>& ColourTable() const { return content_->colourTable; }
  const QBrush& FaceBrush() const { return faceBrush_; }
  bool NonClientPainting() const { return nonClientPainting_; }
  void SetNonClientPainting(bool on) { nonClientPainting_ = on; }

  enum BorderSide { bsLeft = 0, bsRight = 1, bsTop = 2, bsBottom = 3 };
  const TDataSkinBorder& Border(BorderSide side) const { return content_->borders[side]; }
  const TDataSkinTitle& Title() const { return content_->title; }
  const TDataSkinButton& Buttons() const { return content_->buttons; }
  const std::vector<TDataSkinSysButton>& SysButtons() const { return content_->sysButtons; }
  // An optional object, nullptr when the skin has none. BorderObject gives
  // the kinds with a second image (Tabs, ComboButton, UpDown*, Progress).
  const TDataSkinObject* Object(TSkinObjectKind kind) const;
  const TDataSkinBorder* BorderObject(TSkinObjectKind kind) const;

  // Glyphs of the skinned system menu: 64 x 16, restore, maximise, minimise
  // and close at image indexes 0 to 3 (16 pixels each), transparent ground.
  const QImage& MenuImages() const { return menuImages_; }
  // Filled by the first skinned window that has an icon.
  QImage& DefaultIcon() { return defaultIcon_; }

 private:
  struct Content {
    QString name;
    TSkinColours colours;
    std::vector<TColor> colourTable;
    std::array<TDataSkinBorder, 4> borders;
    TDataSkinTitle title;
    TDataSkinButton buttons;
    std::vector<TDataSkinSysButton> sysButtons;
    std::array<std::unique_ptr<TDataSkinObject>, static_cast<size_t>(TSkinObjectKind::Count)> objects;
    Content();
  };

  // The archive's skin, or null (refusal set) for another version.
  static std::unique_ptr<Content> ReadSkin(TMemoryStream& stream, QString* refusal);
  static std::unique_ptr<Content> ReadContent(std::string_view description, const TSkinReader& entries);
  void TakeContent(std::unique_ptr<Content> next);
  void NotifySkinChanged();
  void AddDefaultSkin3rd();

  bool active_ = false;
  bool loaded_ = false;
  int disableTag_ = 99;
  TSkinControlTypes skinControls_ = kDefaultSkinControls;
  QStringList skin3rd_;
  QString skinFile_;
  TSkinFormType skinFormtype_ = sfMainform;
  bool menuUpdate_ = true;

  TMemoryStream skinStream_;
  bool skinPending_ = true;
  bool nonClientPainting_ = true;
  std::unique_ptr<Content> content_;
  QBrush faceBrush_;
  QImage menuImages_;
  QImage defaultIcon_;
};

class TSkinData::PreparedSkin {
 public:
  bool OtherVersion() const { return !content; }
  TMemoryStream stream;              // the archive's bytes
  std::unique_ptr<Content> content;  // null for another version
  QString refusal;                   // then the reader's message
};
