// fuzz-deps: endo_report_designer endo_report_grid_print endo_report_preview endo_report_generate
// Reads a template file (".rmt") as the designer's "New report" dialog and
// its New-from-template command do: first only the description and the
// preview picture, then the whole template into the report. The input's
// first line is also shortened as a recent-file name. Message boxes are
// answered silently. Seeds: templates the engine writes, whole and cut.
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/base/stream.h"
#include "platform/core/message_box.h"
#include "report/designer/rm_designer_files.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  endo::fuzz::ScratchFile file(".rmt");
  endo::fuzz::Seeds seeds;
  for (bool withPicture : {false, true}) {
    TRMReport report;
    TRMPage* page = report.Pages()->Add();
    page->CreateUniqueName();
    auto memo = std::make_unique<TRMMemoView>();
    memo->Name = QStringLiteral("Memo1");
    memo->Memo = QStringList{QStringLiteral("[Name]")};
    page->AddObject(std::move(memo));
    TRMPicture picture;
    if (withPicture) {
      QImage image(8, 6, QImage::Format_RGB32);
      image.fill(Qt::red);
      picture.SetImage(image, TRMPicture::pkBitmap);
    }
    QString name = QString::fromStdString(file.Path());
    report.SaveTemplate(name, {QStringLiteral("胸部"), QStringLiteral("/home/doctor/.config/x.rmf")}, picture);
    TMemoryStream bytes;
    bytes.LoadFromFile(file.Path());
    seeds.emplace_back(withPicture ? "picture.rmt" : "plain.rmt",
                       std::string(reinterpret_cast<const char*>(bytes.Memory()), size_t(bytes.Size())));
  }
  return endo::fuzz::WithCutCopies(seeds);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QApplication app(*argc, *argv);
  RMRegisterStandardViews();
  endo::SetMessageHandler([](const endo::MessageRequest&) { return 1; });
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static endo::fuzz::ScratchFile file(".rmt");
  file.Write(data, size);
  const QString name = QString::fromStdString(file.Path());
  TRMReport report;
  QStringList description;
  TRMPicture picture;
  if (report.LoadTemplate(name, description, picture, false)) report.LoadTemplate(name, description, picture, true);
  static const QFontMetrics metrics{QFont()};
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const qsizetype end = bytes.indexOf('\n');
  const QString path = QString::fromUtf8(bytes.left(end < 0 ? 512 : end));
  RMShortenPath(path, metrics, int(size % 400));
  RMDropFirstFolder(path);
  RMActiveReport = nullptr;
  RMCurrentPage = nullptr;
  return 0;
}
