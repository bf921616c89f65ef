// fuzz-deps: endo_report_engine
// Reads objects carried in a report stream, as prepared pages, templates
// and the designer's clipboard hold them. Input: byte 0 the stream version,
// byte 1 the mode (bit 0 prepared records, bit 1 class name with every
// object, bit 2 a picture block first), then the stream.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/base/stream.h"
#include "report/engine/rm_engine_helpers.h"
#include "report/engine/rm_globals.h"
#include "report/engine/rm_registries.h"
#include "report/engine/rm_view.h"
#include "report/engine/rm_view_record.h"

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
  const QString shape = QStringLiteral("TRMShapeView");
  RMRegisterAddInObject({shape, [shape] { return std::make_unique<FuzzView>(shape); }}, QString(), QString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    RegisterClasses();
    return true;
  }();
  (void)registered;
  if (size < 2) return 0;
  endo::report::ScopedStreamVersion version(data[0]);
  const uint8_t mode = data[1];
  TFixedMemoryStream stream(data + 2, int64_t(size - 2));
  try {
    if (mode & 4) {
      TRMPicture picture;
      quint8 option = 0;
      RMReadPicture(stream, picture, &option);
    }
    while (stream.Position() < stream.Size()) {
      std::unique_ptr<TRMView> view = RMReadViewWithType(stream, mode & 1, mode & 2);
      TMemoryStream out;
      view->SaveToStream(out);
    }
  } catch (const Exception&) {
    // Damaged input is reported by an exception; that is the expected end.
  }
  RMErrorFlag = false;
  RMErrorMessage.clear();
  return 0;
}
