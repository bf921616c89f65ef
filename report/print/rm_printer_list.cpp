/*
 * Builds the printer list and each entry's paper and bin lists. TRMPrinterList::BuildList sets up
 * bare entries in a fixed order, and FindDefaultPrinter, which counts on that order, then picks
 * the entry that index 0 stands for. Papers are read only when GetPrinterInfo first hands out an
 * entry: LoadPaperInfo copies either the built-in table or the queue's own details, then
 * normalises them once. Normalising leaves the paper lists index-parallel with the user-defined
 * size last, which PaperIndex and LastPaperCode rely on. The two static paper tables are shared by
 * all entries and get their names from the string table on first use.
 */
#include "report/print/rm_printer_list.h"

#include <QHash>
#include <algorithm>

#include "report/expr/rm_library.h"

using endo::report::PrinterKind;

namespace {

// One row of a constant paper table. It holds no name because names come from the string table at
// run time and are matched to rows by position alone.
struct PaperRow {
  qint32 code, width, height;
};

// Portrait sizes of the built-in table; row r is named by string 47008 + r.
constexpr PaperRow kStandardRows[] = {
    {1, 2159, 2794},  {2, 2159, 2794},   {3, 2794, 4318},  {4, 4318, 2794},  {5, 2159, 3556},  {6, 1397, 2159},
    {7, 1842, 2667},  {8, 2970, 4200},   {9, 2100, 2970},  {10, 2100, 2970}, {11, 1480, 2100}, {12, 2500, 3540},
    {13, 1820, 2570}, {14, 2159, 3302},  {15, 2150, 2750}, {16, 2540, 3556}, {17, 2794, 4318}, {18, 2159, 2794},
    {19, 984, 2254},  {20, 1048, 2413},  {21, 1143, 2635}, {22, 1207, 2794}, {23, 1270, 2921}, {24, 4318, 5588},
    {25, 5588, 8636}, {26, 8636, 11176}, {27, 1100, 2200}, {28, 1620, 2290}, {29, 3240, 4580}, {30, 2290, 3240},
    {31, 1140, 1620}, {32, 1140, 2290},  {33, 2500, 3530}, {34, 1760, 2500}, {35, 1760, 1250}, {36, 1100, 2300},
    {37, 984, 1905},  {38, 920, 1651},   {39, 3778, 2794}, {40, 2159, 3048}, {41, 2159, 3302}, {42, 2500, 3530},
    {43, 1000, 1480}, {44, 2286, 2794},  {45, 2540, 2794}, {46, 3810, 2794}, {47, 2200, 2200}, {50, 2355, 3048},
    {51, 2355, 3810}, {52, 2969, 4572},  {53, 2354, 3223}, {54, 2101, 2794}, {55, 2100, 2970}, {56, 2355, 3048},
    {57, 2270, 3560}, {58, 3050, 4870},  {59, 2159, 3223}, {60, 2100, 3300}, {61, 1480, 2100}, {62, 1820, 2570},
    {63, 3220, 4450}, {64, 1740, 2350},  {65, 2010, 2760}, {66, 4200, 5940}, {67, 2970, 4200}, {68, 3220, 4450},
    {256, 0, 0}};
// String ids are handed out by row position, not by paper code: code 50 is row 47 and takes string
// 47055. Inserting or reordering rows therefore shifts every later name.
constexpr int kStandardFirstName = 47008;

// Codes 800-804, named by strings 47490-47494.
constexpr PaperRow kProgramRows[] = {
    {800, 1840, 2600}, {801, 1300, 1840}, {802, 1400, 2030}, {803, 3778, 2794}, {804, 2159, 2794}};
constexpr int kProgramFirstName = 47490;

constexpr int kCustomSizeName = 47482;  // "自定义大小"
constexpr int kDefaultBinName = 47435;  // "缺省"
constexpr int kDefaultPrinterName = 47007;
constexpr int kVirtualPrinterName = 47495;
// The PDF printer's entry, last in the list.
const QString kPdfPrinterName = QStringLiteral("PDF");
// The names of the two fixed entries in report files.
const QString kStoredDefaultName = QStringLiteral("Default Printer");
const QString kStoredVirtualName = QStringLiteral("Virtual Printer");

// Queue papers without a conventional number get codes from here up, so they
// cannot collide with the built-in and program-defined codes.
constexpr qint32 kFirstQueuePaperCode = 1000;
// Queue trays are numbered from here up (the conventional tray numbers stop
// below it).
constexpr qint32 kFirstQueueBinCode = 257;

// Built once with empty names; an empty first name is what tells RMStandardPapers that the names
// are still to be loaded. The reference is mutable so that RMLoadPaperNames can write into the
// rows.
std::vector<TPaperInfo>& StandardTable() {
  static std::vector<TPaperInfo> rows = [] {
    std::vector<TPaperInfo> r;
    for (const PaperRow& p : kStandardRows) r.push_back(TPaperInfo{p.code, QString(), p.width, p.height});
    return r;
  }();
  return rows;
}

std::vector<TPaperInfo>& ProgramTable() {
  static std::vector<TPaperInfo> rows = [] {
    std::vector<TPaperInfo> r;
    for (const PaperRow& p : kProgramRows) r.push_back(TPaperInfo{p.code, QString(), p.width, p.height});
    return r;
  }();
  return rows;
}

// Goes through RMStandardPapers so that the row found already has its name. The pointer stays
// usable because the table is never resized after it is built.
const TPaperInfo* StandardRow(qint32 Code) {
  for (const TPaperInfo& p : RMStandardPapers())
    if (p.Code == Code) return &p;
  return nullptr;
}

// A position outside the list and a text that is not a number both give 0, so a caller cannot tell
// them from a stored 0.
qint32 ToInt(const QStringList& List, int Index) { return Index >= 0 && Index < List.size() ? List[Index].toInt() : 0; }

// The words of a queue's state reason that holds its jobs (the keyword
// without its "-error" or "-report" ending); empty for one that does not,
// a mere warning among them.
QString HoldingReasonWords(QString Reason) {
  // Must come before the endings are cut, since a warning does not hold jobs:
  // "media-empty-warning" gives nothing, while "media-empty-error" becomes "media-empty" and is
  // found below.
  if (Reason.endsWith(QLatin1String("-warning"))) return QString();
  for (const char* ending : {"-error", "-report"})
    if (Reason.endsWith(QLatin1String(ending))) Reason.chop(int(qstrlen(ending)));
  static const QHash<QString, QString> words{
      {QStringLiteral("paused"), QStringLiteral("打印队列已暂停")},
      {QStringLiteral("hold-new-jobs"), QStringLiteral("打印队列暂不处理新的打印任务")},
      {QStringLiteral("offline"), QStringLiteral("打印机离线")},
      {QStringLiteral("shutdown"), QStringLiteral("打印机离线")},
      {QStringLiteral("connecting-to-device"), QStringLiteral("正在连接打印机，尚未连通")},
      {QStringLiteral("timed-out"), QStringLiteral("连接打印机超时")},
      {QStringLiteral("media-empty"), QStringLiteral("打印机缺纸")},
      {QStringLiteral("media-needed"), QStringLiteral("打印机缺纸")},
      {QStringLiteral("media-jam"), QStringLiteral("打印机卡纸")},
      {QStringLiteral("toner-empty"), QStringLiteral("墨粉或墨水已用完")},
      {QStringLiteral("marker-supply-empty"), QStringLiteral("墨粉或墨水已用完")},
      {QStringLiteral("door-open"), QStringLiteral("打印机的盖门开着")},
      {QStringLiteral("cover-open"), QStringLiteral("打印机的盖门开着")},
      {QStringLiteral("cups-missing-filter"), QStringLiteral("缺少处理打印任务的程序")},
  };
  // A keyword missing from the table gives an empty string, which QueueWaitReason skips, so an
  // unknown reason is never shown to the user.
  return words.value(Reason);
}

}  // namespace

QString endo::report::QueueWaitReason(const QueueStatus& Status) {
  QStringList reasons;
  for (const QString& reason : Status.StateReasons) {
    const QString words = HoldingReasonWords(reason.trimmed());
    // Duplicates are judged by the words, not the keyword: "offline-report" and "shutdown" lead to
    // the same text, which is listed once.
    if (!words.isEmpty() && !reasons.contains(words)) reasons << words;
  }
  const QString joined = reasons.join(QStringLiteral("，"));
  // A stopped queue gives a text even when none of its reasons is known. In any other state only
  // the reasons count, so the result may be empty, meaning that nothing holds the job.
  if (Status.State == QLatin1String("stopped"))
    return joined.isEmpty() ? QStringLiteral("打印机已停止") : QStringLiteral("打印机已停止（%1）").arg(joined);
  return joined;
}

// Works on the raw tables on purpose: RMStandardPapers calls this function while the first name is
// empty, so using it here would recurse. Printer entries already loaded hold their own copies of
// the names and do not change.
void RMLoadPaperNames() {
  int id = kStandardFirstName;
  for (TPaperInfo& p : StandardTable()) p.Name = RMLocalizedString(id++);
  id = kProgramFirstName;
  for (TPaperInfo& p : ProgramTable()) p.Name = RMLocalizedString(id++);
}

const std::vector<TPaperInfo>& RMStandardPapers() {
  if (StandardTable().front().Name.isEmpty()) RMLoadPaperNames();
  return StandardTable();
}

const std::vector<TPaperInfo>& RMProgramPapers() {
  if (ProgramTable().front().Name.isEmpty()) RMLoadPaperNames();
  return ProgramTable();
}

// --- TRMPrinterInfo ---------------------------------------------------------------

TRMPrinterInfo::TRMPrinterInfo(const QString& ADriver, const QString& ADevice, const QString& APort, PrinterKind AKind)
    : Driver(ADriver), Device(ADevice), Port(APort), Kind(AKind) {}

qint32 TRMPrinterInfo::PaperWidth(int Index) const { return ToInt(PaperWidths, Index); }
qint32 TRMPrinterInfo::PaperHeight(int Index) const { return ToInt(PaperHeights, Index); }
qint32 TRMPrinterInfo::PaperCode(int Index) const { return ToInt(PaperCodes, Index); }
qint32 TRMPrinterInfo::BinCode(int Index) const { return ToInt(BinCodes, Index); }

// Writes decimal text, the form the getters parse; a position outside the list is ignored.
void TRMPrinterInfo::SetPaperWidth(int Index, qint32 Value) {
  if (Index >= 0 && Index < PaperWidths.size()) PaperWidths[Index] = QString::number(Value);
}

void TRMPrinterInfo::SetPaperHeight(int Index, qint32 Value) {
  if (Index >= 0 && Index < PaperHeights.size()) PaperHeights[Index] = QString::number(Value);
}

// Codes are compared as text, so they must be stored exactly as QString::number writes them. The
// fallback is the user-defined entry only after NormalisePaperList has moved it to the end; on an
// empty list the result is -1.
int TRMPrinterInfo::PaperIndex(qint32 Code) const {
  const int i = int(PaperCodes.indexOf(QString::number(Code)));
  return i >= 0 ? i : PaperCount() - 1;
}

// An unknown code gives 0, even on an empty list. NormaliseBinList puts the default bin there
// unless the list already has a bin of that name.
int TRMPrinterInfo::BinIndex(qint32 Code) const { return std::max(0, int(BinCodes.indexOf(QString::number(Code)))); }

qint32 TRMPrinterInfo::LastPaperCode() const {
  return PaperCodes.isEmpty() ? kCustomPaperSize : PaperCodes.last().toInt();
}

// Replaces all lists and both lookup tables with what the queue reported. The result is still raw:
// LoadPaperInfo must normalise it before the entry is used.
void TRMPrinterInfo::FillFromQueue(const endo::report::QueueDetails& Details) {
  PaperNames.clear();
  PaperCodes.clear();
  PaperWidths.clear();
  PaperHeights.clear();
  BinNames.clear();
  BinCodes.clear();
  MediaKeys.clear();
  BinKeywords.clear();
  qint32 nextCode = kFirstQueuePaperCode;
  for (const endo::report::QueuePaper& p : Details.Papers) {
    // A conventional number is kept only from 1 to 999 and never 256, which is reserved for the
    // user-defined size. Papers numbered 9, 0, 256, 0 thus get the codes 9, 1000, 1001, 1002.
    const qint32 code =
        (p.Code > 0 && p.Code != kCustomPaperSize && p.Code < kFirstQueuePaperCode) ? p.Code : nextCode++;
    PaperNames.append(p.Name);
    PaperCodes.append(QString::number(code));
    PaperWidths.append(QString::number(p.Width));
    PaperHeights.append(QString::number(p.Height));
    MediaKeys.insert(code, p.Key);
    // The check for an empty key keeps a paper without a media name from matching a queue that
    // names no default. Without a match DefaultPaperCode keeps its earlier value.
    if (!p.Key.isEmpty() && p.Key == Details.DefaultPaperKey) DefaultPaperCode = code;
  }
  AcceptsCustomSize = Details.AcceptsCustomSize;
  if (Details.Papers.empty()) {
    // A queue without a driver (a raw queue) names no papers: it passes on
    // what it is sent, so it offers the built-in table, its own sizes too.
    FillStandardPapers();
    // No "Custom" entry is added in this case, because the built-in table already ends with code
    // 256. MediaKeys stays empty, as none of these papers has a media name from the queue.
    AcceptsCustomSize = true;
  } else if (Details.AcceptsCustomSize) {
    // This name is only a placeholder: NormalisePaperList finds the entry by its code 256 and
    // gives it the localised name.
    PaperNames.append(QStringLiteral("Custom"));
    PaperCodes.append(QString::number(kCustomPaperSize));
    PaperWidths.append(QStringLiteral("0"));
    PaperHeights.append(QStringLiteral("0"));
  }
  qint32 bin = kFirstQueueBinCode;
  for (const endo::report::QueueBin& b : Details.Bins) {
    BinNames.append(b.Name);
    BinCodes.append(QString::number(bin));
    // The increment comes after the code has been used in both places, so BinCodes and BinKeywords
    // agree: the first tray is 257, the second 258.
    BinKeywords.insert(bin++, b.Keyword);
  }
  IsColor = Details.Color;
}

// Touches only the four paper lists, so the caller has to clear or fill the bins and media keys
// itself.
void TRMPrinterInfo::FillStandardPapers() {
  PaperNames.clear();
  PaperCodes.clear();
  PaperWidths.clear();
  PaperHeights.clear();
  for (const TPaperInfo& p : RMStandardPapers()) {
    PaperNames.append(p.Name);
    PaperCodes.append(QString::number(p.Code));
    PaperWidths.append(QString::number(p.Width));
    PaperHeights.append(QString::number(p.Height));
  }
}

// The early return is needed for more than speed: NormalisePaperList inserts the program papers on
// each run, so a second pass over the same lists would add them twice.
void TRMPrinterInfo::LoadPaperInfo(bool Standard) {
  if (PapersLoaded) return;
  if (Standard) {
    BinNames.clear();
    BinCodes.clear();
    FillStandardPapers();
  } else {
    FillFromQueue(endo::report::RMPrintQueues().Details(Device));
  }
  NormalisePaperList();
  NormaliseBinList();
  PapersLoaded = 1;
}

// Takes PaperCodes as the authority on how many papers there are and fits the other three lists to
// it. The order of steps matters: names are settled before the search for a user-defined entry by
// name, and missing sizes are filled in before papers without a size are dropped.
void TRMPrinterInfo::NormalisePaperList() {
  const QString customName = RMLocalizedString(kCustomSizeName);
  CustomPaperCode = kCustomPaperSize;
  const int count = int(PaperCodes.size());

  // Names: one per code.
  if (PaperNames.size() > count) {
    PaperNames.erase(PaperNames.begin() + count, PaperNames.end());
  } else if (PaperNames.size() < count) {
    // With too few names there is no telling which ones are missing, so all are made anew: from
    // the code, else from the size. A paper of 2105 x 2970 is called "210 x 297 mm", as the
    // division drops the tenths.
    PaperNames.clear();
    for (int i = 0; i < count; ++i) {
      const qint32 code = PaperCodes[i].toInt();
      if (code == kCustomPaperSize) {
        PaperNames.append(customName);
      } else if (const TPaperInfo* row = StandardRow(code)) {
        PaperNames.append(row->Name);
      } else if (i < PaperWidths.size() && i < PaperHeights.size()) {
        PaperNames.append(
            QStringLiteral("%1 x %2 mm").arg(PaperWidths[i].toInt() / 10).arg(PaperHeights[i].toInt() / 10));
      } else {
        PaperNames.append(QStringLiteral("Unknown: ") + PaperCodes[i]);
      }
    }
  }
  // Sizes: one per code; an empty text marks a size the driver did not give.
  for (QStringList* sizes : {&PaperWidths, &PaperHeights}) {
    if (sizes->size() > count) sizes->erase(sizes->begin() + count, sizes->end());
    while (sizes->size() < count) sizes->append(QString());
  }

  // The user-defined entry: code 256, else a name that says so.
  int custom = int(PaperCodes.indexOf(QString::number(kCustomPaperSize)));
  // The first paper whose name contains either word in any letter case is taken. Its own code then
  // becomes CustomPaperCode, which therefore need not be 256.
  if (custom < 0) {
    for (int i = 0; i < count && custom < 0; ++i) {
      const QString upper = PaperNames[i].toUpper();
      if (upper.contains(QLatin1String("CUSTOM")) || upper.contains(QLatin1String("USER"))) custom = i;
    }
  }
  if (custom >= 0) {
    PaperNames[custom] = customName;
    CustomPaperCode = PaperCodes[custom].toInt();
  } else {
    // All four lists grow together here, so count no longer matches their length and the loops
    // below ask for the size again.
    PaperNames.append(customName);
    PaperCodes.append(QString::number(kCustomPaperSize));
    PaperWidths.append(QStringLiteral("0"));
    PaperHeights.append(QStringLiteral("0"));
    custom = int(PaperCodes.size()) - 1;
  }

  // Only an empty text is filled in from the built-in table; a reported "0" stays. A code the
  // table lacks gets 0 and is dropped in the next step.
  for (int i = 0; i < PaperCodes.size(); ++i) {
    if (!PaperWidths[i].isEmpty() && !PaperHeights[i].isEmpty()) continue;
    const TPaperInfo* row = StandardRow(PaperCodes[i].toInt());
    if (PaperWidths[i].isEmpty()) PaperWidths[i] = QString::number(row ? row->Width : 0);
    if (PaperHeights[i].isEmpty()) PaperHeights[i] = QString::number(row ? row->Height : 0);
  }

  // Papers without a usable size are dropped (sizes are divided by later);
  // the user-defined entry keeps its 0 x 0.
  for (int i = int(PaperCodes.size()) - 1; i >= 0; --i) {
    // Runs from the end so that a removal does not shift entries still to be visited. When an
    // entry before the user-defined one goes, custom moves down by one to keep pointing at it.
    if (i == custom) continue;
    if (PaperWidths[i].toInt() > 0 && PaperHeights[i].toInt() > 0) continue;
    for (QStringList* list : {&PaperNames, &PaperCodes, &PaperWidths, &PaperHeights}) list->removeAt(i);
    if (i < custom) --custom;
  }

  for (QStringList* list : {&PaperNames, &PaperCodes, &PaperWidths, &PaperHeights})
    list->move(custom, list->size() - 1);
  // The position of the user-defined entry becomes that of the first program paper, as those are
  // inserted before it. With the built-in table of 67 rows this is 66: the program papers take 66
  // to 70 and the user-defined size ends at 71.
  FirstExtraPaper = qint32(PaperCodes.size()) - 1;

  int at = FirstExtraPaper;
  for (const TPaperInfo& p : RMProgramPapers()) {
    PaperNames.insert(at, p.Name);
    PaperCodes.insert(at, QString::number(p.Code));
    PaperWidths.insert(at, QString::number(p.Width));
    PaperHeights.insert(at, QString::number(p.Height));
    ++at;
  }
}

// Cuts both lists to the shorter one, so that each name has a code, then puts the default bin
// first. A bin that already has the default name is left in its place with its own code.
void TRMPrinterInfo::NormaliseBinList() {
  const int n = int(std::min(BinNames.size(), BinCodes.size()));
  BinNames.erase(BinNames.begin() + n, BinNames.end());
  BinCodes.erase(BinCodes.begin() + n, BinCodes.end());
  const QString name = RMLocalizedString(kDefaultBinName);
  if (!BinNames.contains(name)) {
    BinNames.insert(0, name);
    BinCodes.insert(0, QString::number(kDefaultBin));
  }
}

// --- TRMPrinterList ---------------------------------------------------------------

void TRMPrinterList::FreeInfos() {
  infos_.clear();
  names_.clear();
}

// Names and entries are added in step, so one index serves both lists. With two queues the entries
// are 0 default, 1 virtual, 2 and 3 the queues, 4 PDF. DefaultIndex is not updated here;
// FindDefaultPrinter has to run afterwards, as it needs the finished list.
void TRMPrinterList::BuildList() {
  FreeInfos();
  const QString defaultName = RMLocalizedString(kDefaultPrinterName);
  const QString virtualName = RMLocalizedString(kVirtualPrinterName);
  names_ << defaultName << virtualName;
  infos_.push_back(std::make_unique<TRMPrinterInfo>(QString(), defaultName, QString(), PrinterKind::Default));
  infos_.push_back(std::make_unique<TRMPrinterInfo>(QString(), virtualName, QString(), PrinterKind::Virtual));
  for (const QString& queue : endo::report::RMPrintQueues().Names()) {
    names_ << queue;
    infos_.push_back(std::make_unique<TRMPrinterInfo>(QString(), queue, QString(), PrinterKind::Queue));
  }
  names_ << kPdfPrinterName;
  infos_.push_back(std::make_unique<TRMPrinterInfo>(QString(), kPdfPrinterName, QString(), PrinterKind::Pdf));
}

QString TRMPrinterList::StoredName(int Index) const {
  if (Index == 0) return kStoredDefaultName;
  if (Index == 1) return kStoredVirtualName;
  return Name(Index);
}

// Reverses StoredName. The fixed names are tried first, so a report file finds these two entries
// whatever language the list is shown in.
int TRMPrinterList::IndexOfName(const QString& Name) const {
  if (Name == kStoredDefaultName) return 0;
  if (Name == kStoredVirtualName) return 1;
  return IndexOf(Name);
}

void TRMPrinterList::FindDefaultPrinter() {
  // Without a system default, entry 0 is the PDF printer, which can always
  // print, rather than the virtual printer, which cannot.
  DefaultIndex = PdfIndex();
  const QString name = endo::report::RMPrintQueues().DefaultName();
  if (name.isEmpty()) return;
  // Searches the queues only, leaving out the two fixed entries and the PDF printer at the end. A
  // default name that is not in the list leaves the PDF printer chosen.
  for (int i = 2; i < PdfIndex(); ++i) {
    if (infos_[size_t(i)]->Device == name) {
      DefaultIndex = i;
      return;
    }
  }
}

// Index 0 gives the entry it stands for, so the caller sees that entry's own Kind and Device. The
// range check follows this step and so covers DefaultIndex too. The list keeps ownership of the
// result.
TRMPrinterInfo* TRMPrinterList::GetPrinterInfo(int Index) {
  if (Index == 0) Index = DefaultIndex;
  if (Index < 0 || Index >= GetCount()) return nullptr;
  TRMPrinterInfo* info = infos_[size_t(Index)].get();
  // Only a queue is asked for its papers; the other kinds use the built-in table. Waiting until
  // first access spares BuildList from querying each queue.
  if (!info->PapersLoaded) info->LoadPaperInfo(info->Kind != PrinterKind::Queue);
  return info;
}
