// fuzz-deps: endo_report_grid_print endo_report_preview endo_report_generate
// Reads a report template from memory as a template file is read: header,
// body, pages, object records and the dictionary. Message boxes are
// answered silently; a template that was read is written back. The default
// printer is a queue without a driver, which lays out any paper size, so
// every page's size reaches the printer's arithmetic.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/base/stream.h"
#include "platform/core/message_box.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_registries.h"
#include "report/model/rm_report.h"
#include "report/model/rm_view.h"
#include "tests/report/support/fake_print_queues.h"

namespace {

class FuzzView : public TRMView {
 public:
  explicit FuzzView(QString name) : name_(std::move(name)) {}
  QString ClassName() const override { return name_; }
  void Draw(QPainter*) override {}

 private:
  QString name_;
};

void RegisterClasses() {
  for (quint8 code : {0, 1, 2, 3, 4, 5, 7, 8}) {
    const QString name = RMViewClassNameOfType(code);
    RMRegisterViewClass(name, [name] { return std::make_unique<FuzzView>(name); });
  }
  const QString addIn = QStringLiteral("TRMTestView");
  RMRegisterAddInObject({addIn, [addIn] { return std::make_unique<FuzzView>(addIn); }}, QString(), QString());
  endo::SetMessageHandler([](const endo::MessageRequest&) { return 1; });
  auto queues = std::make_unique<endo::report::test::FakePrintQueues>();
  queues->Add(QStringLiteral("Raw"));
  queues->Default = QStringLiteral("Raw");
  endo::report::RMSetPrintQueues(std::move(queues));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    RegisterClasses();
    return true;
  }();
  (void)registered;
  TRMReport report;
  TFixedMemoryStream stream(data, int64_t(size));
  if (report.LoadFromStream(stream)) {
    TMemoryStream out;
    report.SaveToStream(out);
  }
  RMErrorFlag = false;
  RMErrorMessage.clear();
  RMActiveReport = nullptr;
  return 0;
}
