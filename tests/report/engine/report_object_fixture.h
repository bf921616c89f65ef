#pragma once
// Small report objects for the tests: a view class under any stored name,
// registered with the view factory for the built-in names, and a byte
// builder for assembling stream records by hand.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstring>
#include <memory>

#include "platform/base/stream.h"
#include "platform/core/codepage_qt.h"
#include "report/engine/rm_engine_helpers.h"
#include "report/engine/rm_view.h"

class TestView : public TRMView {
 public:
  explicit TestView(QString className = QStringLiteral("TRMTestView")) : className_(std::move(className)) {}
  QString ClassName() const override { return className_; }
  void Draw(QPainter*) override {}

 private:
  QString className_;
};

// Registers a TestView under every built-in class name for the lifetime
// of the object.
class BuiltInViewClasses {
 public:
  BuiltInViewClasses() {
    for (quint8 code : {0, 1, 2, 3, 4, 5, 7, 8}) {
      const QString name = RMViewClassNameOfType(code);
      RMRegisterViewClass(name, [name] { return std::make_unique<TestView>(name); });
    }
  }
  ~BuiltInViewClasses() {
    for (quint8 code : {0, 1, 2, 3, 4, 5, 7, 8}) RMUnregisterViewClass(RMViewClassNameOfType(code));
  }
};

// Little-endian bytes assembled by hand.
class Bytes {
 public:
  Bytes& b(int v) { data.append(char(quint8(v))); return *this; }
  Bytes& w(int v) { return b(v).b(v >> 8); }
  Bytes& i(qint32 v) { return w(v & 0xFFFF).w((quint32(v) >> 16) & 0xFFFF); }
  Bytes& f(float v) {
    quint32 bits;
    std::memcpy(&bits, &v, 4);
    return i(qint32(bits));
  }
  Bytes& raw(const QByteArray& a) { data.append(a); return *this; }
  // Record string.
  Bytes& s(const QString& t) {
    const QByteArray gb = endo::codepage::ToGb(t);
    return w(int(gb.size())).raw(gb).b(0);
  }
  // Zero-terminated legacy string.
  Bytes& ls(const QString& t) { return raw(endo::codepage::ToGb(t)).b(0); }
  // Memo list.
  Bytes& m(const QStringList& lines) {
    w(int(lines.size()));
    if (lines.isEmpty()) return b(0);
    for (int k = 0; k < lines.size(); ++k) s0(lines[k]).b(k + 1 < lines.size() ? 13 : 0);
    return *this;
  }
  // Legacy memo: lines ended by 13, the list by 0.
  Bytes& lm(const QStringList& lines) { return raw(endo::codepage::ToGb(lines.join(QChar(13)))).b(0); }
  QByteArray data;

 private:
  Bytes& s0(const QString& t) {
    const QByteArray gb = endo::codepage::ToGb(t);
    return w(int(gb.size())).raw(gb);
  }
};

inline QByteArray StreamBytes(TMemoryStream& s) {
  return QByteArray(reinterpret_cast<const char*>(s.Memory()), qsizetype(s.Size()));
}
inline std::unique_ptr<TMemoryStream> StreamOf(const QByteArray& bytes) {
  auto s = std::make_unique<TMemoryStream>();
  if (!bytes.isEmpty()) s->WriteBuffer(bytes.constData(), bytes.size());
  s->SetPosition(0);
  return s;
}
