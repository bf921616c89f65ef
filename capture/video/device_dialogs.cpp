/*
 * Runs the modal dialogs of the capture component on the calling window and carries accepted
 * values back into its settings. ShowDialogCommand picks a dialog by index. Each dialog checks
 * that its device or list is there, fills a FormDialog from the component's getters and, on OK,
 * calls the setters for values that differ. The compressor dialog instead edits a temporary
 * encoder stage and keeps its state under a key, which LoadCompressorQuality reads back. A result
 * of true also covers a dialog that was cancelled or not shown; false comes only from the capture
 * format of a DV device.
 */
#include "capture/video/device_dialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>

#include "capture/video/cap_devices.h"
#include "capture/video/cap_settings.h"
#include "capture/video/device_controls.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_formats.h"
#include "capture/video/video_log.h"
#include "platform/core/key_store.h"
#include "platform/core/modal.h"
#include "platform/video/file_stages.h"
#include "platform/video/media_graph.h"
#include "platform/video/video_types.h"

namespace endo::capture {

namespace {

namespace g = endo::video::graph;

constexpr int kProcAmpCount = 10;
// Marks a missing property when returned as a minimum; such an index gets no row.
constexpr int kNoProperty = 0x7FFFFFFF;

// A dialog with a form and OK / Cancel.
struct FormDialog {
  explicit FormDialog(TVideoCap& cap, const QString& title) : dialog(&cap) {
    dialog.setWindowTitle(title);
    form = new QFormLayout(&dialog);
  }
  // Call once, after the last field is added: the button row is appended here and so lands below
  // the fields.
  int Run() {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    return endo::ShowModal(&dialog);
  }
  QDialog dialog;
  QFormLayout* form;
};

// Empty text gives an empty list, not one blank entry, which ShowVideoInputs relies on. Blank
// lines are dropped, so combo positions equal list indexes only while no name is empty.
QStringList Lines(const QString& text) { return text.split('\n', Qt::SkipEmptyParts); }

// An unset count hook counts as zero devices. True tells the caller to stop.
bool NoDevice(TVG& e) {
  const int count = e.VideoDeviceCount ? e.VideoDeviceCount() : 0;
  return ReportIf(e, count == 0, kError, 29, "no video capture device");
}

// The capture filter's controls (the proc amp of the device).
bool ShowFilterControls(TVideoCap& cap) {
  TVG& e = cap.Engine();
  if (NoDevice(e) || !CheckStateAllows(e, kAllowPreview | 1)) return true;
  bool built = false;
  // Without a graph there is no device to adjust, so an idle engine gets a base graph without
  // audio. The busy scope ends before the dialog opens, and built makes sure that only a graph
  // made here is cleared again.
  if (e.State == vsIdle) {
    ScopedBusy busy(e);
    built = BuildBaseGraph(e, false);
  }
  if (e.Items->Device == nullptr) {
    if (built) e.ClearGraph();
    return true;
  }
  FormDialog d(cap, QStringLiteral("Video capture filter"));
  std::vector<std::pair<int, QSpinBox*>> boxes;
  for (int i = 0; i < kProcAmpCount; ++i) {
    if (cap.GetProcAmpMin(i) == kNoProperty) continue;
    auto* box = new QSpinBox(&d.dialog);
    const char* name = endo::video::ControlName(endo::video::ControlFamily::ProcAmp, i);
    box->setObjectName(QLatin1String(name));
    box->setRange(cap.GetProcAmpMin(i), cap.GetProcAmpMax(i));
    // A step of 0 would leave the arrows of the box without effect.
    box->setSingleStep(std::max(1, cap.GetProcAmpStep(i)));
    box->setValue(cap.GetProcAmpValue(i));
    d.form->addRow(QLatin1String(name), box);
    boxes.emplace_back(i, box);
  }
  if (d.Run() == QDialog::Accepted) {
    for (const auto& [index, box] : boxes) {
      if (box->value() != cap.GetProcAmpValue(index)) cap.SetProcAmpValue(index, box->value());
    }
  }
  // Done after Cancel too, and before the clear, since clearing the graph releases the device the
  // values are read from.
  ReadControlSettings(e);
  if (built) e.ClearGraph();
  if (cap.OnChangeVideoDevice) cap.OnChangeVideoDevice(&cap);
  return true;
}

// Size, subtype and frame rate from the device's format lists.
bool ShowCaptureFormat(TVideoCap& cap) {
  TVG& e = cap.Engine();
  // Tested before the device check, so a DV device is refused without a report.
  if (e.IsDV()) return false;
  if (NoDevice(e) || !CheckStateAllows(e, kAllowPreview | 1) || e.SizeList.isEmpty()) return true;
  FormDialog d(cap, QStringLiteral("Capture format"));
  auto* sizes = new QComboBox(&d.dialog);
  sizes->setObjectName(QStringLiteral("Size"));
  sizes->addItems(Lines(cap.GetVideoSizes()));
  // An index of -1 shows entry 0. OK then stores 0 even if the box was not touched, because 0
  // differs from -1.
  sizes->setCurrentIndex(std::max(0, cap.GetVideoSize()));
  auto* subtypes = new QComboBox(&d.dialog);
  subtypes->setObjectName(QStringLiteral("Subtype"));
  subtypes->addItems(Lines(cap.GetVideoSubtypes()));
  subtypes->setCurrentIndex(std::max(0, cap.GetVideoSubtype()));
  auto* rate = new QDoubleSpinBox(&d.dialog);
  rate->setObjectName(QStringLiteral("FrameRate"));
  rate->setRange(0, 1000);
  rate->setValue(cap.GetFrameRate());
  d.form->addRow(QStringLiteral("Size"), sizes);
  d.form->addRow(QStringLiteral("Subtype"), subtypes);
  d.form->addRow(QStringLiteral("Frame rate"), rate);
  if (d.Run() != QDialog::Accepted) return true;
  // Stored for the next graph; the refresh after the dialog applies them.
  const bool refresh = e.AutoRefreshPreview;
  // Held false only around the setters; the Cancel return above comes earlier, so the saved value
  // is always put back.
  e.AutoRefreshPreview = false;
  if (sizes->currentIndex() != cap.GetVideoSize()) cap.SetVideoSize(sizes->currentIndex());
  if (subtypes->currentIndex() != cap.GetVideoSubtype()) cap.SetVideoSubtype(subtypes->currentIndex());
  // The box rounds to two decimals, so an exact comparison would rewrite an untouched rate:
  // 29.97003 shows as 29.97, a difference of 0.00003, and is left alone, while 29.98 is stored.
  if (std::abs(rate->value() - cap.GetFrameRate()) > 0.005) cap.SetFrameRate(rate->value());
  e.AutoRefreshPreview = refresh;
  return true;
}

// The device's video inputs (its crossbar).
bool ShowVideoInputs(TVideoCap& cap) {
  const QStringList inputs = Lines(cap.GetVideoInputs());
  if (inputs.isEmpty()) return true;
  FormDialog d(cap, QStringLiteral("Video inputs"));
  auto* box = new QComboBox(&d.dialog);
  box->setObjectName(QStringLiteral("Input"));
  box->addItems(inputs);
  box->setCurrentIndex(std::max(0, cap.GetVideoInput()));
  d.form->addRow(QStringLiteral("Input"), box);
  if (d.Run() == QDialog::Accepted && box->currentIndex() != cap.GetVideoInput()) {
    cap.SetVideoInput(box->currentIndex());
  }
  return true;
}

// The selected compressor's options: its stage's saved state loaded, shown,
// and saved again under the compressor's key.
bool ShowCompressorOptions(TVideoCap& cap) {
  TVG& e = cap.Engine();
  if (NoDevice(e) || !CheckStateAllows(e, kAllowPreview | 1)) return true;
  if (!DeviceListsReady() || VideoCompressors().GetCount() == 0) return true;
  // An index outside the list falls back to the first entry: with 3 compressors, both -1 and 5
  // give 0. The count check above guarantees that entry 0 exists.
  const int index = e.VideoCompressor >= 0 && e.VideoCompressor < VideoCompressors().GetCount() ? e.VideoCompressor : 0;
  const TCapDeviceInfo& entry = VideoCompressors().Items[static_cast<size_t>(index)];
  const std::unique_ptr<g::Filter> encoder = g::CreateFilter(g::clsid::Encoder);
  g::SetEncoderCompressor(encoder.get(), entry.Id);
  const QString key = CompressorKey(entry.UniqueKey);
  // Loaded before the box is filled, so that it shows the stored quality.
  LoadFilterState(encoder.get(), key);
  FormDialog d(cap, entry.DisplayName);
  auto* quality = new QSpinBox(&d.dialog);
  quality->setObjectName(QStringLiteral("Quality"));
  quality->setRange(1, 31);
  quality->setValue(g::EncoderQuality(encoder.get()));
  d.form->addRow(QStringLiteral("Quality (1 best)"), quality);
  if (d.Run() == QDialog::Accepted) g::SetEncoderQuality(encoder.get(), quality->value());
  // Also runs after Cancel, when the encoder still has the quality it had before the dialog
  // opened.
  SaveFilterState(encoder.get(), key);
  e.Refresh("dcd");
  return true;
}

}  // namespace

// Loads the state into a throwaway encoder. The 0 for no state lies outside the dialog's range of
// 1 to 31, so it can't be mistaken for a quality chosen there.
int LoadCompressorQuality(const QString& compressorKey) {
  const std::unique_ptr<g::Filter> encoder = g::CreateFilter(g::clsid::Encoder);
  return LoadFilterState(encoder.get(), CompressorKey(compressorKey)) ? g::EncoderQuality(encoder.get()) : 0;
}

bool ShowDialogCommand(TVideoCap& cap, int index) {
  switch (index) {
    case ddVideoCaptureFilter:
      return ShowFilterControls(cap);
    case ddCaptureFormat:
      return ShowCaptureFormat(cap);
    case ddVideoCrossbar:
      return ShowVideoInputs(cap);
    case ddCompressor:
      return ShowCompressorOptions(cap);
    default:
      // Video for Windows dialogs, audio crossbar, tuner, TV audio and audio
      // device pages: no such interface here, nothing is shown.
      return true;
  }
}

}  // namespace endo::capture
