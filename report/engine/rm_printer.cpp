/*
 * Models the report printer: a paper list, the current paper, orientation and bin, and the metrics
 * derived from them. The virtual printer builds its list once from the two constant tables and
 * keeps the user-defined size last, a position that both PaperIndex and SetPrinterInfo rely on.
 * SetPrinterInfo selects the paper, and the width, height and metrics methods then compute from
 * that selection on each call. RMGetPrinter hands out one shared printer that RMSetPrinter can
 * replace.
 */
#include "report/engine/rm_printer.h"

#include <cmath>

#include "report/engine/rm_engine_helpers.h"
#include "report/engine/rm_globals.h"

const std::vector<TPaperInfo>& RMStandardPapers() {
  // Row r is named by string 47008 + r.
  static const std::vector<TPaperInfo> papers = [] {
    // Each row is code, width, height. The name id follows the row's position, not its code: code
    // 50 is row 47 and gets string 47055. Inserting a row in the middle therefore shifts the names
    // of all rows after it.
    static const qint32 sizes[][3] = {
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
    std::vector<TPaperInfo> rows;
    int r = 0;
    for (const auto& s : sizes) rows.push_back(TPaperInfo{s[0], 47008 + r++, s[1], s[2]});
    return rows;
  }();
  return papers;
}

const std::vector<TPaperInfo>& RMProgramPapers() {
  static const std::vector<TPaperInfo> papers = {{800, 47490, 1840, 2600},
                                                 {801, 47491, 1300, 1840},
                                                 {802, 47492, 1400, 2030},
                                                 {803, 47493, 3778, 2794},
                                                 {804, 47494, 2159, 2794}};
  return papers;
}

int TRMCustomPrinter::PaperIndex(qint32 Code) {
  const std::vector<TRMPaper>& papers = Papers();
  for (size_t i = 0; i < papers.size(); ++i)
    if (papers[i].Code == Code) return int(i);
  // An unknown code falls back to the last entry, so a list must end with the user-defined size
  // and must not be empty, which would give -1.
  return int(papers.size()) - 1;
}

TRMVirtualPrinter::TRMVirtualPrinter() {
  // The built-in table ends with the user-defined size; the program's own
  // papers go just before it, and the user-defined entry is named "自定义大小".
  for (const TPaperInfo& p : RMStandardPapers())
    papers_.push_back(TRMPaper{p.Code, RMLocalizedString(p.NameId), p.Width, p.Height});
  TRMPaper custom = papers_.back();
  papers_.pop_back();
  custom.Name = RMLocalizedString(47482);
  for (const TPaperInfo& p : RMProgramPapers())
    papers_.push_back(TRMPaper{p.Code, RMLocalizedString(p.NameId), p.Width, p.Height});
  papers_.push_back(custom);
}

void TRMVirtualPrinter::SetPrinterInfo(qint32 Size, qint32 Width, qint32 Height, quint8 AOrientation, qint32 ABin,
                                       bool Force) {
  // A bin whose low 16 bits are all set, such as kDefaultBin or -1, accepts whatever bin is
  // current.
  const bool sameBin = ABin == Bin || (ABin & 0xFFFF) == 0xFFFF;
  // Sizes are compared as oriented, with one tenth of a millimetre of tolerance for rounding. The
  // paper code itself is not compared: codes 9 and 10 are both 2100 x 2970, so without Force
  // switching between them changes nothing.
  if (!Force && AOrientation == Orientation && sameBin && std::abs(GetPaperWidth() - Width) <= 1 &&
      std::abs(GetPaperHeight() - Height) <= 1)
    return;
  PaperSize = Size;
  Orientation = AOrientation;
  Bin = ABin;
  // Only the user-defined size takes the passed dimensions; other codes use their table entry. It
  // is stored in portrait sense, so a landscape 2970 x 2100 is kept as 2100 x 2970 and
  // GetPaperWidth swaps it back to 2970.
  if (Size == kCustomPaperSize) {
    TRMPaper& custom = papers_.back();
    custom.Width = AOrientation == 0 ? Width : Height;
    custom.Height = AOrientation == 0 ? Height : Width;
  }
}

qint32 TRMVirtualPrinter::GetPaperWidth() {
  const TRMPaper& p = papers_[size_t(PaperIndex(PaperSize))];
  return Orientation == 0 ? p.Width : p.Height;
}

qint32 TRMVirtualPrinter::GetPaperHeight() {
  const TRMPaper& p = papers_[size_t(PaperIndex(PaperSize))];
  return Orientation == 0 ? p.Height : p.Width;
}

void TRMVirtualPrinter::FillPageMetrics(TRMPageMetrics& Metrics) {
  Metrics.PageWidth = qint32(std::nearbyint(RMConvertFromUnits(1, GetPaperWidth())));
  Metrics.PageHeight = qint32(std::nearbyint(RMConvertFromUnits(1, GetPaperHeight())));
  Metrics.OffsetX = kVirtualPrinterOffset;
  Metrics.OffsetY = kVirtualPrinterOffset;
  // The offset is taken off both sides: a PageWidth of 794 leaves 794 - 36 = 758.
  Metrics.PrintableWidth = Metrics.PageWidth - 2 * Metrics.OffsetX;
  Metrics.PrintableHeight = Metrics.PageHeight - 2 * Metrics.OffsetY;
}

namespace {
std::unique_ptr<TRMCustomPrinter>& Current() {
  static std::unique_ptr<TRMCustomPrinter> printer;
  return printer;
}
}  // namespace

TRMCustomPrinter* RMGetPrinter() {
  if (!Current()) Current() = std::make_unique<TRMVirtualPrinter>();
  return Current().get();
}

// The previous printer is destroyed here, so pointers from earlier RMGetPrinter calls become
// invalid; do not replace the printer while a job is using it.
void RMSetPrinter(std::unique_ptr<TRMCustomPrinter> Printer) { Current() = std::move(Printer); }

void TRMCustomPrinter::SetPrinterIndex(int Index) {
  // The check comes first, so a refused index leaves the current one in place. This base version
  // only records the number.
  if (Index < 0 || Index >= RMGetPrinterList()->GetCount())
    throw EPrinterError("Printer index " + std::to_string(Index) + " out of range");
  printerIndex_ = Index;
}

TRMPrinterList* RMGetPrinterList() {
  static TRMPrinterList list;
  return &list;
}
