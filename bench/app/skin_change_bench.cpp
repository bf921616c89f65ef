// What a user waits for when changing to the largest skin the program takes
// (256 MB unpacked; ENDO_BENCH_SKIN_MB otherwise, 16 in an unoptimised build): the name typed into the
// skin chooser and Return, with the main window and the chooser showing,
// until both windows have taken the skin (BM_ChooserTypesBigSkin); against
// the skin library alone loading the same file and applying it to one window
// (BM_LibraryLoadsBigSkin). Reported with each: the longest time between
// two ticks of a 10 ms timer of the GUI thread (`longest_gui_gap_ms`), which
// is what the user sees as a frozen program.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/data/data_module.h"
#include "app/main/app_forms.h"
#include "app/shell/main_form.h"
#include "app/shell/skin_form.h"
#include "bench/app/app_bench_support.h"
#include "bench/short_run.h"
#include "skin/form_skin.h"
#include "skin/skin_archive_writer.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"
#include "skin/skin_reader.h"

namespace {

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
  return file.readAll();
}

std::vector<uint8_t> Bytes(const QByteArray& bytes) { return std::vector<uint8_t>(bytes.begin(), bytes.end()); }

// The shipped skin's description and bitmaps, plus one entry that brings the
// archive to `unpacked` bytes: blocks of 64 bytes, four in five repeating a
// block shortly before, the rest noise (it codes to about a fifth).
std::vector<uint8_t> BigSkinArchive(int64_t unpacked) {
  const QString source = QStringLiteral(ENDO_SOURCE_DIR "/resources/skins/bluegrey/");
  std::vector<SkinArchiveEntry> entries;
  entries.push_back({"bluegrey.ini", Bytes(ReadFile(source + QStringLiteral("bluegrey.ini")))});
  for (const QString& name : QDir(source).entryList({QStringLiteral("*.bmp")}, QDir::Files))
    entries.push_back({name.toStdString(), Bytes(ReadFile(source + name))});
  int64_t used = 16;
  for (const SkinArchiveEntry& e : entries) used += static_cast<int64_t>(e.name.size()) + 2 + 4 + e.data.size();
  const int64_t fill = unpacked - used - static_cast<int64_t>(sizeof("padding.dat") - 1) - 2 - 4;
  std::vector<uint8_t> padding(static_cast<size_t>(std::max<int64_t>(0, fill)));
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  for (size_t at = 0; at < padding.size(); at += 64) {
    const size_t n = std::min<size_t>(64, padding.size() - at);
    if (at >= 2048 && next() % 5 != 0) {
      const size_t from = at - 64 * (1 + next() % 30);
      std::copy_n(padding.begin() + static_cast<std::ptrdiff_t>(from), n,
                  padding.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      for (size_t k = 0; k < n; ++k) padding[at + k] = static_cast<uint8_t>(next());
    }
  }
  entries.push_back({"padding.dat", std::move(padding)});
  return BuildSkinArchive(entries);
}

#ifdef NDEBUG
constexpr int64_t kDefaultSkinMegabytes = 256;
#else
// An unoptimised tree (the sanitizers' test sweep) makes a small one.
constexpr int64_t kDefaultSkinMegabytes = 16;
#endif

struct Fixture {
  QTemporaryDir dir;
  QString folder;
  QString skin;  // the big skin's file

  Fixture() {
    folder = endo::bench::PrepareBenchProgram(dir);
    CreateDataModule();
    RegisterAppForms();
    const int64_t megabytes = qEnvironmentVariableIsSet("ENDO_BENCH_SKIN_MB")
                                  ? qEnvironmentVariableIntValue("ENDO_BENCH_SKIN_MB")
                                  : endo::bench::FullOrShort(kDefaultSkinMegabytes, int64_t{1});
    const std::vector<uint8_t> archive = BigSkinArchive(std::min(megabytes << 20, kMaxSkinUnpackedBytes));
    skin = folder + QStringLiteral("skins/big.skn");
    QFile file(skin);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(archive.data()), static_cast<qint64>(archive.size())) !=
            static_cast<qint64>(archive.size()))
      qFatal("cannot write the skin");
  }
  ~Fixture() { DestroyDataModule(); }
};

Fixture* shared = nullptr;

bool Skinned(const QWidget* window) {
  const TWinSkinForm* f = SkinManager ? SkinManager->FindFormSkin(window) : nullptr;
  return f && f->SkinStateValue() == TWinSkinForm::ssSkinned;
}

// The longest time between two ticks of a 10 ms timer of the GUI thread:
// how long the program stopped answering.
class GuiGaps {
 public:
  GuiGaps() {
    tick_.setTimerType(Qt::PreciseTimer);
    tick_.setInterval(10);
    QObject::connect(&tick_, &QTimer::timeout, [this] { Note(); });
    since_.start();
    tick_.start();
  }
  double LongestMs() {
    Note();
    return longest_;
  }

 private:
  void Note() {
    longest_ = std::max(longest_, since_.nsecsElapsed() / 1e6);
    since_.restart();
  }
  QTimer tick_;
  QElapsedTimer since_;
  double longest_ = 0;
};

// Waits for `done`, handling events as they come.
template <class Done>
void WaitFor(const Done& done) {
  QElapsedTimer clock;
  clock.start();
  QTimer wake;  // `done` is looked at least every 10 ms
  wake.start(10);
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (clock.elapsed() > 600000) qFatal("the skin never came");
  }
}

void BM_ChooserTypesBigSkin(benchmark::State& state) {
  TForm1 main;
  main.show();
  TForm10 chooser;
  chooser.show();
  chooser.activateWindow();
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    chooser.BitBtn1Click();  // "恢复原形": unskinned, as before each change
    WaitFor([&] { return SkinManager == nullptr || SkinManager->Forms().empty(); });
    chooser.show();
    chooser.FormActivate();
    QLineEdit* box = chooser.ComboBox1->lineEdit();
    box->setFocus();
    box->clear();
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    GuiGaps gaps;
    // The keys as a user types them; each is taken before the next.
    for (const QChar c : QStringLiteral("big.skn")) {
      QTest::keyClicks(box, QString(c));
      QCoreApplication::processEvents();
    }
    QTest::keyClick(box, Qt::Key_Return);
    WaitFor([&] { return Skinned(&main) && Skinned(&chooser); });
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    longest = std::max(longest, gaps.LongestMs());
  }
  state.counters["longest_gui_gap_ms"] = longest;
}
BENCHMARK(BM_ChooserTypesBigSkin)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LibraryLoadsBigSkin(benchmark::State& state) {
  QWidget window;
  window.resize(1028, 753);
  window.show();
  double longest = 0;
  for (auto _ : state) {
    TSkinData skin;
    skin.Loaded();
    QElapsedTimer clock;
    clock.start();
    GuiGaps gaps;
    skin.SetSkinFile(shared->skin);
    skin.SetActive(true);
    WaitFor([&] { return Skinned(&window); });
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    longest = std::max(longest, gaps.LongestMs());
  }
  state.counters["longest_gui_gap_ms"] = longest;
}
BENCHMARK(BM_LibraryLoadsBigSkin)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return endo::bench::RunWithFixture(argc, argv, shared); }
