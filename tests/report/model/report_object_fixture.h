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
#include "report/model/rm_designer.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_view.h"

class TestView : public TRMView {
 public:
  explicit TestView(QString className = QStringLiteral("TRMTestView")) : className_(std::move(className)) {}
  QString ClassName() const override { return className_; }
  void Draw(QPainter*) override {}

 private:
  QString className_;
};

// A designer window that records the engine's calls and answers exec()
// with ModalAnswer (set Modified to report a change).
class TestDesigner : public TRMReportDesigner {
 public:
  explicit TestDesigner(bool fullMode = true) : TRMReportDesigner(fullMode) {}
  int exec() override {
    ++shown;
    if (OnShow) OnShow(this);
    return ModalAnswer;
  }
  QWidget* GetDesignSurface() override { return nullptr; }
  bool GetModified() override { return Modified; }
  void SetModified(bool v) override { Modified = v; }
  void RegisterObjectButton(const QImage&, const QString&, bool, int) override {}
  void RegisterTool(const QString&, std::function<void()>) override {}
  void BeforeChange() override { ++before; }
  void AfterChange() override { ++after; }
  void RedrawPage() override {}
  void SelectObject(const QString&) override {}
  QString InsertDBField() override { return {}; }
  QString InsertExpression() override { return {}; }
  int before = 0, after = 0, shown = 0;
  int ModalAnswer = 1;
  bool Modified = false;
  std::function<void(TestDesigner*)> OnShow;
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
  Bytes& b(int v) {
    data.append(char(quint8(v)));
    return *this;
  }
  Bytes& w(int v) { return b(v).b(v >> 8); }
  Bytes& i(qint32 v) { return w(v & 0xFFFF).w((quint32(v) >> 16) & 0xFFFF); }
  Bytes& f(float v) {
    quint32 bits;
    std::memcpy(&bits, &v, 4);
    return i(qint32(bits));
  }
  Bytes& raw(const QByteArray& a) {
    data.append(a);
    return *this;
  }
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

// The fields every record below carries, in the layout of its version.
inline constexpr qint32 kColor = 0x123456;

inline QByteArray Record(int v, int sub1, bool prepared) {
  Bytes r;
  if (v >= 25) {
    r.s("Memo1");
    if (v >= 29) r.b(sub1).b(1);
    r.i(10).i(20).i(30).i(40).w(0x0C01);
    if (v * 100 + sub1 * 10 >= 3830) {
      for (int k = 0; k < 4; ++k) r.b(1).b(1).i(kColor).i(2500);
      r.w(3).i(4).i(5);
    } else {
      r.w(0x2F);
      if (v >= 30)
        r.s("2.5");
      else
        r.f(2.5f);
      r.i(kColor).w(0xABCD).w(1).i(4).w(5);
    }
    r.i(0xFFFFFF);
    if (v >= 28) r.b(3);
    if (!prepared) r.i(0x01020200 | '.').s("#,##0");
    r.m({"a[1]", "b"});
    if (v >= 23 && !prepared) {
      r.m({"x := 1"});
      if (v >= 26) r.m({"y := 2"});
      r.w(0);
    }
    if (v >= 29) r.w(8).s("t");
  } else {
    if (v == 24 || (v == 23 && !prepared)) r.s("Memo1");
    r.i(10).i(20).i(30).i(40).w(0x0C01).w(0x2F).f(2.5f).i(kColor).w(1).i(0xFFFFFF);
    if (v >= 24) r.i(4).i(5);
    if (!prepared) {
      r.i(0x01020200 | '.');
      if (v < 23)
        r.ls("#,##0");
      else
        r.s("#,##0");
    }
    if (v < 23)
      r.lm({"a[1]", "b"});
    else
      r.m({"a[1]", "b"});
    if (v >= 23 && !prepared) {
      if (v < 23)
        r.lm({"x := 1"});
      else
        r.m({"x := 1"});
      r.w(0);
    }
  }
  return r.data;
}
